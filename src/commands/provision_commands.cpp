// provision_batch and app_install.
#include "commands/commands.hpp"

namespace qelvo {

Task cmd_provision_batch(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_app_install(CommandContext ctx) { co_return not_available(ctx.name); }

}  // namespace qelvo
