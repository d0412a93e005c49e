// Workspace commands: overview, uninstall, launcher switch, batches.
#include <filesystem>

#include "batch/batch_action.hpp"
#include "batch/workspace_batch.hpp"
#include "commands/batch_args.hpp"
#include "commands/commands.hpp"
#include "commands/device_frame.hpp"
#include "commands/events.hpp"
#include "download/apk_cache.hpp"
#include "provision/launcher.hpp"
#include "provision/launcher_records.hpp"
#include "provision/overview.hpp"
#include "provision/uninstall.hpp"

namespace qelvo {

namespace {

namespace fs = std::filesystem;

// The device command frame for a command that also needs the records file:
// serial check, get_adb, then the records path and `body(backend, serial, path)`
// on the blocking pool.
template <class Body>
Task on_tv_with_records(const CommandContext& ctx, std::string serial, Body body) {
  auto part = [body = std::move(body)](DeviceHandle tv) mutable -> BlockingResult {
    auto records = launcher_records_path();
    if (!records) return std::unexpected(records.error());
    return body(*tv.adb, tv.serial, *records);
  };
  co_return co_await run_on_device(ctx, SerialCheck::Own, std::move(serial), std::move(part));
}

Json installed_json(const std::optional<InstalledPackage>& installed) {
  if (!installed) return nullptr;
  return Json{{"versionName", installed->version_name ? Json(*installed->version_name) : Json(nullptr)},
              {"versionCode", installed->version_code}};
}

BlockingResult overview(AdbBackend& backend, const std::string& serial, const fs::path& records) {
  auto read = read_device_overview(backend, serial, records, TvDeadline::after(kTvReadsBudget));
  if (!read) return std::unexpected(adb_error_message(read.error()));
  return Json{{"serial", serial},
              {"name", std::move(read->name)},
              {"model", read->info.model},
              {"androidVersion", read->info.android_version},
              {"sdk", read->info.sdk},
              {"ip", read->ip ? Json(*read->ip) : Json(nullptr)},
              {"installed", installed_json(read->installed)},
              {"launcher", serialize_home_status(read->launcher)}};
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

namespace {

struct LauncherSetArgs {
  std::string serial;
  bool on = false;
};

ArgResult<LauncherSetArgs> read_launcher_set_args(const CommandContext& ctx) {
  auto args = ctx.args();
  auto serial = args.required<std::string>("serial");
  if (!serial) return std::unexpected(serial.error());
  auto on = args.required<bool>("on");
  if (!on) return std::unexpected(on.error());
  return LauncherSetArgs{std::move(*serial), *on};
}

struct WorkspaceBatchArgs {
  std::vector<std::string> serials;
  BatchAction action;
  std::uint64_t concurrency = 0;
};

ArgResult<WorkspaceBatchArgs> read_workspace_batch_args(const CommandContext& ctx) {
  auto args = ctx.args();
  auto serials = args.required<std::vector<std::string>>("serials");
  if (!serials) return std::unexpected(serials.error());
  auto action = read_batch_action(ctx);
  if (!action) return std::unexpected(action.error());
  auto concurrency = args.required<std::uint64_t>("concurrency");
  if (!concurrency) return std::unexpected(concurrency.error());
  return WorkspaceBatchArgs{std::move(*serials), std::move(*action), *concurrency};
}

}  // namespace

Task cmd_launcher_set(CommandContext ctx) {
  auto args = read_launcher_set_args(ctx);
  if (!args) co_return Reply::failure(args.error());
  auto body = [on = args->on](AdbBackend& backend, const std::string& serial,
                              const fs::path& records) -> BlockingResult {
    return serialize_action_outcome(on ? launcher_on(backend, serial, records)
                                       : launcher_off(backend, serial, records));
  };
  auto task = on_tv_with_records(ctx, std::move(args->serial), body);
  co_return co_await std::move(task);
}

Task cmd_workspace_batch(CommandContext ctx) {
  auto args = read_workspace_batch_args(ctx);
  if (!args) co_return Reply::failure(args.error());
  BatchAction& action = args->action;
  auto adb = get_adb(*ctx.state);
  if (!adb) co_return Reply::failure(adb.error());
  auto claim = ctx.state->busy_tvs.claim(args->serials);
  if (!claim) co_return Reply::failure(std::move(claim.error()));
  auto records = launcher_records_path();
  if (!records) co_return Reply::failure(records.error());

  std::shared_ptr<ProvenApks> copies;
  if (action.type == BatchActionType::Install) {
    // The APK is proven once for the whole batch, before any TV is touched, into the private
    // copy that every TV is given; the job holds it while any TV may still read it, and it is
    // removed once the last TV is done.
    auto opened = ProvenApks::open();
    if (!opened) co_return Reply::failure(std::move(opened.error()));
    copies = std::move(*opened);
    auto prove = [apk = fs::path(action.apk_path), sha = action.sha256, copies]() {
      return copies->prove_in_cache(apk, sha);
    };
    auto proven = co_await run_blocking(std::move(prove));
    if (!proven) co_return Reply::failure(std::move(proven.error()));
    action.apk_named_as = copies->source_of(*proven).value_or(action.apk_path).string();
    action.apk_path = proven->string();
  }

  auto job = std::make_shared<const BatchJob>([action = std::move(action), records = std::move(*records), copies](
                                                  AdbBackend& backend, const std::string& serial) {
    return run_batch_action(backend, serial, action, records);
  });
  auto sink = std::make_shared<const OutcomeSink>(emit_workspace_action);
  auto batch = run_workspace_batch(std::move(args->serials), args->concurrency, std::move(*adb), std::move(job),
                                   std::move(sink));
  auto outcomes = co_await std::move(batch);
  Json answer = Json::array();
  for (const auto& outcome : outcomes) answer.push_back(serialize_action_outcome(outcome));
  if (copies) copies->clear();  // every TV is done with it
  co_return Reply::success(std::move(answer));
}

}  // namespace qelvo
