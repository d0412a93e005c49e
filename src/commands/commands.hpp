// Every command body the dispatcher routes to.
//
// Small commands run inside the dispatcher call on the window's thread; task
// commands are coroutines started on the shared runtime.
#pragma once

#include <asio/awaitable.hpp>

#include "commands/command.hpp"

namespace qelvo {

using Task = asio::awaitable<Reply>;

// Small commands (info_commands.cpp, host_commands.cpp).
Reply cmd_platform_info(const CommandContext& ctx);
Reply cmd_app_version(const CommandContext& ctx);
Reply cmd_network_info(const CommandContext& ctx);
Reply cmd_secure_get(const CommandContext& ctx);
Reply cmd_secure_set(const CommandContext& ctx);
Reply cmd_secure_clear(const CommandContext& ctx);
Reply cmd_secure_status(const CommandContext& ctx);

// adb_setup_commands.cpp
Task cmd_ensure_adb(CommandContext ctx);
Task cmd_apk_fetch(CommandContext ctx);

// device_connection.cpp
Task cmd_device_list(CommandContext ctx);
Task cmd_device_connect(CommandContext ctx);
Task cmd_device_wireless_connect(CommandContext ctx);
Task cmd_device_pair(CommandContext ctx);
Task cmd_device_find_connect_port(CommandContext ctx);

// device_facts.cpp
Task cmd_device_props(CommandContext ctx);
Task cmd_device_precheck(CommandContext ctx);
Task cmd_device_details(CommandContext ctx);
Task cmd_device_screenshot(CommandContext ctx);
Task cmd_device_control(CommandContext ctx);
Task cmd_remote_key(CommandContext ctx);
Task cmd_remote_text(CommandContext ctx);

// provision_commands.cpp
Task cmd_provision_batch(CommandContext ctx);
Task cmd_provision_run(CommandContext ctx);
Task cmd_app_install(CommandContext ctx);

// fleet_commands.cpp
Task cmd_device_overview(CommandContext ctx);
Task cmd_app_uninstall(CommandContext ctx);
Task cmd_launcher_set(CommandContext ctx);
Task cmd_workspace_batch(CommandContext ctx);

// scan_commands.cpp
Task cmd_lan_scan(CommandContext ctx);

// survey_command.cpp
Task cmd_survey_scan(CommandContext ctx);

// host_commands.cpp
Task cmd_report_save(CommandContext ctx);
Task cmd_self_update_download(CommandContext ctx);
Task cmd_self_update_install(CommandContext ctx);
Task cmd_self_update_cleanup(CommandContext ctx);

}  // namespace qelvo
