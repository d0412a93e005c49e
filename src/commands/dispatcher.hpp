// The one command handler: matches the command names exactly and runs
// small commands at once, task commands as detached tasks on the runtime.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.hpp"
#include "commands/reply.hpp"

namespace qelvo {

struct CommandCall {
  std::string name;
  std::optional<Json> payload;  // none: raw byte payload
  Resolver resolve;
  std::optional<std::string> raw_payload = std::nullopt;  // the argument text as sent, when known
};

enum class CommandKind { Small, Task };

// The kind of a known command name, none for a name outside the table.
std::optional<CommandKind> command_kind(std::string_view name);

// Every command name, in table order.
const std::vector<std::string_view>& command_names();

// True when the call was taken over (and will be answered exactly once);
// false for a name outside the table, whose call is left to the shell.
bool dispatch_command(AppState& state, CommandCall call);

}  // namespace qelvo
