// JSON text made safe to paste into a script run in the page.
#pragma once

#include <string>
#include <string_view>

namespace qelvo::shell {

// Rewrites a JSON text as pure ASCII: every non-ASCII character becomes a
// \uXXXX escape (surrogate pairs above U+FFFF), which also covers U+2028 and
// U+2029, the two line breaks that end a script line. Malformed UTF-8 becomes
// \ufffd. Non-ASCII only occurs inside JSON strings, so the value is unchanged.
std::string ascii_json(std::string_view json_text);

}  // namespace qelvo::shell
