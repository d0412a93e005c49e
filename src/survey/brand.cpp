#include "survey/brand.hpp"

#include <vector>

#include "util/text.hpp"

namespace qelvo {

namespace {

bool keeps_in_chunk(char c) {
  return c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::optional<std::string> brand_from_text(std::string_view text) {
  std::vector<std::string> chunks;
  std::string current;
  for (char c : text) {
    if (keeps_in_chunk(c)) {
      current.push_back(ascii_lower(c));
    } else {
      chunks.push_back(std::move(current));
      current.clear();
    }
  }
  chunks.push_back(std::move(current));
  for (const auto& row : kBrandTable) {
    for (const auto& chunk : chunks) {
      if (chunk.find(row.key) != std::string::npos) return std::string(row.brand);
    }
  }
  return std::nullopt;
}

}  // namespace qelvo
