#include "device/adb_exe/text.hpp"

namespace qelvo {

namespace {

// Decodes one scalar value at `i` of valid-or-not UTF-8. Answers the length consumed (at least 1)
// and sets `ok` when the sequence is well formed.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp, bool& ok) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  ok = false;
  if (c < 0x80) {
    cp = c;
    ok = true;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 1;
  }
  std::size_t k = 1;
  for (; k < len; ++k) {
    if (i + k >= s.size() || (b(i + k) & 0xC0) != 0x80) return k;  // maximal valid prefix is one U+FFFD
    char32_t next = (cp << 6) | (b(i + k) & 0x3F);
    // Reject overlong forms, surrogates and values past U+10FFFF as early as the second byte.
    if (k == 1) {
      unsigned char c1 = b(i + 1);
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
          (c == 0xF4 && c1 > 0x8F))
        return 1;
    }
    cp = next;
  }
  ok = cp >= min;
  return len;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    bool ok;
    std::size_t n = decode_one(s, i, cp, ok);
    if (ok)
      out.append(s.substr(i, n));
    else
      out.append("\xEF\xBF\xBD");
    i += n;
  }
  return out;
}

std::string utf8_lossy(const std::vector<std::uint8_t>& bytes) {
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t start = 0, end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    bool ok;
    std::size_t n = decode_one(text, i, cp, ok);
    if (!ok || !is_unicode_space(cp)) {
      if (!seen) start = i;
      seen = true;
      end = i + n;
    }
    i += n;
  }
  return seen ? text.substr(start, end - start) : std::string_view{};
}

std::vector<std::string_view> split_unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    bool ok;
    std::size_t n = decode_one(text, i, cp, ok);
    bool space = ok && is_unicode_space(cp);
    if (space && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = i;
    }
    i += n;
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::string_view cut_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    char32_t cp;
    bool ok;
    i += decode_one(text, i, cp, ok);
  }
  return text.substr(0, i);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

bool parse_unsigned(std::string_view text, std::uint64_t max, std::uint64_t& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

}  // namespace qelvo
