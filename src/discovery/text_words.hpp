// Text helpers of the discovery readers: Unicode white space, words, lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelvo {

// Strips Unicode white space (UTF-8) from both ends.
std::string_view trim_space(std::string_view text);

// The runs of characters between Unicode white space.
std::vector<std::string_view> split_words(std::string_view text);

// Lines split at line feeds; a carriage return before a line feed is dropped.
// A final line feed does not start an extra empty line.
std::vector<std::string_view> split_lines(std::string_view text);

std::string ascii_lowercase(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Invalid UTF-8 sequences replaced by U+FFFD (one per maximal invalid part).
std::string utf8_lossy(std::string_view bytes);

}  // namespace qelvo
