// Workspace commands: overview, uninstall, launcher switch, batches.
#include "commands/commands.hpp"

namespace qelvo {

Task cmd_device_overview(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_app_uninstall(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_launcher_set(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_workspace_batch(CommandContext ctx) { co_return not_available(ctx.name); }

}  // namespace qelvo
