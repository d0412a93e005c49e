// lan_scan.
#include "commands/commands.hpp"

namespace qelvo {

Task cmd_lan_scan(CommandContext ctx) { co_return not_available(ctx.name); }

}  // namespace qelvo
