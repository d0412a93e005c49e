// Text helpers for reading device output: Unicode white space, character
// counts, line splitting and strict unsigned decimals.
//
// Texts are UTF-8. A malformed sequence (its longest well-formed-looking
// start) counts as one character of its own and is never white space.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelvo {

// The 25 code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// One decoded character: its code point (U+FFFD when malformed) and its length in bytes.
struct Utf8Char {
  char32_t code;
  std::size_t size;
  bool ok;
};
// Decodes the character that starts at byte `at` (at < text.size()). A malformed
// sequence is consumed as its maximal subpart, as lossy decoders replace it.
Utf8Char decode_utf8_at(std::string_view text, std::size_t at);

// The bytes as UTF-8 text; every malformed sequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string utf8_lossy(const std::vector<std::uint8_t>& bytes);
// The length in bytes of utf8_lossy(bytes), without making it.
std::size_t utf8_lossy_size(std::string_view bytes);

// True when every byte sequence is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Only the ASCII letters A to Z change.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lowercase(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Number of characters (Unicode scalar values).
std::size_t char_count(std::string_view text);

// The first `max_chars` characters; never splits a character.
std::string_view cut_chars(std::string_view text, std::size_t max_chars);

// The first `max_bytes` bytes, less the start of a character that would be split.
std::string_view cut_bytes(std::string_view text, std::size_t max_bytes);

// Trimmed, then cut to `max_chars` characters.
std::string trim_and_cut(std::string_view text, std::size_t max_chars);

// Every occurrence of `from` (not empty) replaced by `to`, from left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// A text fit to be shown: every malformed sequence becomes U+FFFD; C0 and C1
// controls, DEL and the bidirectional embeddings, overrides and isolates
// (U+202A to U+202E, U+2066 to U+2069) are dropped; the result is cut to at
// most `max_bytes` bytes (replacement characters included) without splitting
// a character.
std::string sanitize_display_text(std::string_view text, std::size_t max_bytes);

// Lines of a text: split after each line feed, the line feed and a carriage
// return right before it not part of the line; a final remainder counts only
// when it is not empty, so an empty text has no lines.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
};
std::vector<std::string_view> split_lines(std::string_view text);

// Maximal runs of characters that are not white space.
std::vector<std::string_view> split_words(std::string_view text);

// An optional single "+", then one or more ASCII digits and nothing else,
// within the range of T.
template <std::unsigned_integral T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace qelvo
