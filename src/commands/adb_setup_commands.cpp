// ensure_adb and apk_fetch.
#include "commands/commands.hpp"

namespace qelvo {

Task cmd_ensure_adb(CommandContext ctx) { co_return not_available(ctx.name); }
Task cmd_apk_fetch(CommandContext ctx) { co_return not_available(ctx.name); }

}  // namespace qelvo
