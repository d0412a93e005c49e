// Text helpers for device output: lossy UTF-8 decoding, Unicode-aware trimming and cutting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelvo {

// The bytes as UTF-8 text; every invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string utf8_lossy(const std::vector<std::uint8_t>& bytes);

// Unicode white space (as the Unicode White_Space property lists it).
bool is_unicode_space(char32_t c);

// The text without leading and trailing Unicode white space. Expects valid UTF-8.
std::string_view trim_unicode(std::string_view text);

// Splits at runs of Unicode white space; no empty words.
std::vector<std::string_view> split_unicode_words(std::string_view text);

// The first `n` Unicode scalar values of valid UTF-8 text (never cuts inside a sequence).
std::string_view cut_chars(std::string_view text, std::size_t n);

// Lines split at line feeds, a carriage return right before the line feed removed with it.
std::vector<std::string_view> split_lines(std::string_view text);

// An unsigned decimal number: digits only, one leading "+" allowed, at most `max`.
bool parse_unsigned(std::string_view text, std::uint64_t max, std::uint64_t& out);

}  // namespace qelvo
