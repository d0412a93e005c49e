// Session store, report files and self-update commands.
#include "commands/commands.hpp"

namespace qelvo {

Reply cmd_secure_get(const CommandContext&) { return not_available("secure_get"); }
Reply cmd_secure_set(const CommandContext&) { return not_available("secure_set"); }
Reply cmd_secure_clear(const CommandContext&) { return not_available("secure_clear"); }
Reply cmd_secure_status(const CommandContext&) { return not_available("secure_status"); }
Task cmd_report_save(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_self_update_download(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_self_update_install(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_self_update_cleanup(CommandContext ctx) { co_return not_available(ctx.name); }

}  // namespace qelvo
