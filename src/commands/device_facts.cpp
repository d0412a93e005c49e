// Reading a TV's facts, screenshots, control and remote input.
#include "commands/commands.hpp"

namespace qelvo {

Task cmd_device_props(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_device_precheck(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_device_details(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_device_screenshot(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_device_control(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_remote_key(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_remote_text(CommandContext ctx) { co_return not_available(ctx.name); }

}  // namespace qelvo
