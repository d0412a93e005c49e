// What a command body receives.
#pragma once

#include <optional>
#include <string>

#include "commands/app_state.hpp"
#include "commands/args.hpp"
#include "commands/reply.hpp"

namespace qelvo {

struct CommandContext {
  std::string name;
  std::optional<Json> payload;  // none: the call carried raw bytes
  AppState* state = nullptr;    // supplied by the shell, never by the page

  Args args() const { return Args(name, payload ? &*payload : nullptr); }
};

}  // namespace qelvo
