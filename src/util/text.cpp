#include "util/text.hpp"

#include <algorithm>
#include <vector>

namespace qelvo {

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

Utf8Char decode_utf8_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(at);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t len;
  char32_t code;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, code = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, code = b0 & 0x07;
  } else {
    return {0xFFFD, 1, false};
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (at + k >= text.size()) return {0xFFFD, k, false};
    unsigned char b = byte(at + k);
    // The second byte's range also rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (k == 1) {
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    if (b < lo || b > hi) return {0xFFFD, k, false};
    code = (code << 6) | (b & 0x3F);
  }
  return {code, len, true};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto c = decode_utf8_at(bytes, i);
    if (c.ok) {
      out.append(bytes.substr(i, c.size));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += c.size;
  }
  return out;
}

std::size_t utf8_lossy_size(std::string_view bytes) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    auto c = decode_utf8_at(bytes, i);
    size += c.ok ? c.size : 3;
    i += c.size;
  }
  return size;
}

std::string utf8_lossy(const std::vector<std::uint8_t>& bytes) {
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto c = decode_utf8_at(text, i);
    if (!c.ok) return false;
    i += c.size;
  }
  return true;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

namespace {

// Byte length of the white space run at the start.
std::size_t leading_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = decode_utf8_at(text, i);
    if (!is_unicode_white_space(c.code)) break;
    i += c.size;
  }
  return i;
}

// Byte offset where the trailing white space run begins.
std::size_t trailing_space_start(std::string_view text) {
  std::size_t end = 0;  // end of the last character that is not white space
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = decode_utf8_at(text, i);
    i += c.size;
    if (!is_unicode_white_space(c.code)) end = i;
  }
  return end;
}

}  // namespace

std::string_view trim_start(std::string_view text) { return text.substr(leading_space(text)); }

std::string_view trim_end(std::string_view text) { return text.substr(0, trailing_space_start(text)); }

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += decode_utf8_at(text, i).size) ++n;
  return n;
}

std::string_view cut_chars(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < text.size(); ++n) i += decode_utf8_at(text, i).size;
  return text.substr(0, i);
}

std::string_view cut_bytes(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const auto next = end + decode_utf8_at(text, end).size;
    if (next > max_bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

std::string trim_and_cut(std::string_view text, std::size_t max_chars) {
  return std::string(cut_chars(trim(text), max_chars));
}

namespace {

bool hidden_when_shown(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

std::string sanitize_display_text(std::string_view text, std::size_t max_bytes) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  for (std::size_t i = 0; i < text.size();) {
    const auto c = decode_utf8_at(text, i);
    const std::string_view piece = c.ok ? text.substr(i, c.size) : kReplacementCharacter;
    i += c.size;
    if (c.ok && hidden_when_shown(c.code)) continue;
    if (out.size() + piece.size() > max_bytes) break;
    out.append(piece);
  }
  return out;
}

std::optional<std::string_view> LineReader::next() {
  if (rest_.empty()) return std::nullopt;
  auto lf = rest_.find('\n');
  std::string_view line;
  if (lf == std::string_view::npos) {
    line = rest_;
    rest_ = {};
  } else {
    line = rest_.substr(0, lf);
    rest_.remove_prefix(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return line;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  LineReader reader(text);
  while (auto line = reader.next()) lines.push_back(*line);
  return lines;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    auto c = decode_utf8_at(text, i);
    bool space = is_unicode_white_space(c.code);
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += c.size;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (auto hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
    out.append(text.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace qelvo
