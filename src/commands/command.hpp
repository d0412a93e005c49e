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
  // The argument text exactly as the page sent it, when the shell has it. The
  // parsed payload has merged repeated keys; a reader that must refuse them
  // looks here.
  std::optional<std::string> raw_payload = std::nullopt;

  Args args() const { return Args(name, payload ? &*payload : nullptr); }
};

}  // namespace qelvo
