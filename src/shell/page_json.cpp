/*
 * Copies ASCII bytes unchanged and decodes the rest one UTF-8 character at a time into escapes.
 */
#include "shell/page_json.hpp"

#include <fmt/format.h>

#include "util/text.hpp"

namespace qelvo::shell {

std::string ascii_json(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    auto decoded = decode_utf8_at(text, i);
    i += decoded.size;
    char32_t c = decoded.code;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF));
    } else {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    }
  }
  return out;
}

}  // namespace qelvo::shell
