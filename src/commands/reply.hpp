// Reply values of commands.
#pragma once

#include <functional>
#include <string>

#include "util/json.hpp"

namespace qelvo {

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

}  // namespace qelvo
