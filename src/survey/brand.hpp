// Guessing a TV maker's name from free text (mDNS model or name, SSDP headers).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qelvo {

struct BrandKey {
  std::string_view key;    // lowercase text searched for
  std::string_view brand;  // the name reported
};

// Checked in this order: the row decides, not the position in the text.
inline constexpr std::array<BrandKey, 11> kBrandTable{{
    {"samsung", "Samsung"},
    {"lg", "LG"},
    {"sony", "Sony"},
    {"philips", "Philips"},
    {"tcl", "TCL"},
    {"xiaomi", "Xiaomi"},
    {"mi tv", "Xiaomi"},
    {"sharp", "Sharp"},
    {"hisense", "Hisense"},
    {"polytron", "Polytron"},
    {"coocaa", "Coocaa"},
}};

// The text is lowercased (ASCII) and cut at every character that is neither a
// space, a digit nor an ASCII letter; the first table row whose key occurs in
// one of the chunks gives the brand.
std::optional<std::string> brand_from_text(std::string_view text);

}  // namespace qelvo
