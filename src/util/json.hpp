// The JSON value every layer writes and reads, and its one writer.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace qelvo {

// Ordered JSON: every answer keeps its keys in the order they were written.
using Json = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 in strings is replaced by U+FFFD, never thrown.
std::string to_json_text(const Json& value);

}  // namespace qelvo
