// Workspace commands: overview, uninstall, launcher switch, batches.
#include <filesystem>

#include "commands/commands.hpp"
#include "commands/device_facts.hpp"
#include "commands/device_frame.hpp"
#include "provision/launcher.hpp"
#include "provision/launcher_records.hpp"
#include "provision/parsers.hpp"
#include "provision/uninstall.hpp"

namespace qelvo {

namespace {

namespace fs = std::filesystem;

// The device command frame for a command that also needs the records file:
// serial check, get_adb, the records path, then `body(backend, serial, path)`
// on the blocking pool.
template <class Body>
Task on_tv_with_records(const CommandContext& ctx, std::string serial, Body body) {
  if (auto bad = check_serial(serial)) co_return Reply::failure(std::move(*bad));
  auto adb = get_adb(*ctx.state);
  if (!adb) co_return Reply::failure(adb.error());
  auto records = launcher_records_path();
  if (!records) co_return Reply::failure(records.error());
  auto part = [backend = std::move(*adb), serial = std::move(serial), records = std::move(*records),
               body = std::move(body)]() mutable -> BlockingResult { return body(*backend, serial, records); };
  auto result = co_await run_blocking(std::move(part));
  if (!result) co_return Reply::failure(std::move(result.error()));
  co_return Reply::success(std::move(*result));
}

Json installed_json(const std::optional<InstalledPackage>& installed) {
  if (!installed) return nullptr;
  return Json{{"versionName", installed->version_name ? Json(*installed->version_name) : Json(nullptr)},
              {"versionCode", installed->version_code}};
}

BlockingResult overview(AdbBackend& backend, const std::string& serial, const fs::path& records) {
  auto info = backend.read_device_info(serial);
  if (!info) return std::unexpected(adb_error_message(info.error()));
  auto name = read_device_name(backend, serial, info->model);
  auto ip = read_device_ipv4(backend, serial);
  auto package = backend.shell(serial, std::string(kTvAppPackageCommand));
  if (!package) return std::unexpected(adb_error_message(package.error()));
  auto home = read_home_status(backend, serial, records);
  if (!home) return std::unexpected(adb_error_message(home.error()));
  return Json{{"serial", serial},
              {"name", std::move(name)},
              {"model", info->model},
              {"androidVersion", info->android_version},
              {"sdk", info->sdk},
              {"ip", ip ? Json(*ip) : Json(nullptr)},
              {"installed", installed_json(parse_installed_package(*package))},
              {"launcher", serialize_home_status(*home)}};
}

}  // namespace

Task cmd_device_overview(CommandContext ctx) {
  auto serial = ctx.args().required<std::string>("serial");
  if (!serial) co_return Reply::failure(serial.error());
  auto task = on_tv_with_records(ctx, std::move(*serial), overview);
  co_return co_await std::move(task);
}

Task cmd_app_uninstall(CommandContext ctx) {
  auto serial = ctx.args().required<std::string>("serial");
  if (!serial) co_return Reply::failure(serial.error());
  auto body = [](AdbBackend& backend, const std::string& serial, const fs::path& records) -> BlockingResult {
    return serialize_action_outcome(uninstall_action(backend, serial, records));
  };
  auto task = on_tv_with_records(ctx, std::move(*serial), body);
  co_return co_await std::move(task);
}

Task cmd_launcher_set(CommandContext ctx) {
  auto args = ctx.args();
  auto serial = args.required<std::string>("serial");
  if (!serial) co_return Reply::failure(serial.error());
  auto on = args.required<bool>("on");
  if (!on) co_return Reply::failure(on.error());
  auto body = [on = *on](AdbBackend& backend, const std::string& serial, const fs::path& records) -> BlockingResult {
    return serialize_action_outcome(on ? launcher_on(backend, serial, records) : launcher_off(backend, serial, records));
  };
  auto task = on_tv_with_records(ctx, std::move(*serial), body);
  co_return co_await std::move(task);
}

Task cmd_workspace_batch(CommandContext ctx) { co_return not_available(ctx.name); }

}  // namespace qelvo
