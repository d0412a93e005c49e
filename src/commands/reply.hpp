// Reply values of commands and JSON helpers shared by every command body.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace qelvo {

// Ordered JSON: every answer keeps its keys in the order they were written.
using Json = nlohmann::ordered_json;

// One answer of a command: a JSON value, or a failure that reaches the page
// as one plain JSON string.
struct Reply {
  bool ok = true;
  Json value;         // meaningful when ok
  std::string error;  // meaningful when !ok

  static Reply success(Json v = nullptr) { return Reply{true, std::move(v), {}}; }
  static Reply failure(std::string e) { return Reply{false, nullptr, std::move(e)}; }
};

// One-shot reply channel handed over by the shell. Must be called exactly once.
using Resolver = std::function<void(Reply)>;

// Compact JSON text; invalid UTF-8 in strings is replaced by U+FFFD, never thrown.
std::string to_json_text(const Json& value);

}  // namespace qelvo
