// Listing, connecting and pairing TVs.
#include "commands/commands.hpp"

namespace qelvo {

Task cmd_device_list(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_device_connect(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_device_wireless_connect(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_device_pair(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_device_find_connect_port(CommandContext ctx) { co_return not_available(ctx.name); }

}  // namespace qelvo
