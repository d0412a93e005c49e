// provision_batch and app_install.
#include "async/runtime.hpp"
#include "batch/provision_batch.hpp"
#include "commands/batch_args.hpp"
#include "commands/commands.hpp"
#include "commands/device_frame.hpp"
#include "commands/events.hpp"
#include "download/apk_cache.hpp"
#include "provision/install.hpp"

namespace qelvo {

namespace {

struct ProvisionBatchArgs {
  std::vector<ProvisionJob> jobs;
  std::uint64_t concurrency = 0;
};

ArgResult<ProvisionBatchArgs> read_provision_batch_args(const CommandContext& ctx) {
  auto args = ctx.args();
  auto jobs = read_provision_jobs(args);
  if (!jobs) return std::unexpected(std::move(jobs.error()));
  auto concurrency = args.required<std::uint64_t>("concurrency");
  if (!concurrency) return std::unexpected(std::move(concurrency.error()));
  return ProvisionBatchArgs{std::move(*jobs), *concurrency};
}

struct AppInstallArgs {
  std::string serial;
  std::filesystem::path apk_path;
  std::string sha256;
  std::uint64_t version_code = 0;
};

ArgResult<AppInstallArgs> read_app_install_args(const CommandContext& ctx) {
  auto args = ctx.args();
  auto serial = args.required<std::string>("serial");
  if (!serial) return std::unexpected(std::move(serial.error()));
  auto apk_path = args.required<std::string>("apkPath");
  if (!apk_path) return std::unexpected(std::move(apk_path.error()));
  auto sha256 = args.required<std::string>("sha256");
  if (!sha256) return std::unexpected(std::move(sha256.error()));
  auto version_code = args.required<std::uint64_t>("versionCode");
  if (!version_code) return std::unexpected(std::move(version_code.error()));
  return AppInstallArgs{std::move(*serial), std::filesystem::path(std::move(*apk_path)), std::move(*sha256),
                        *version_code};
}

}  // namespace

// Everything that can fail on the computer's side (the arguments, the adb
// backend, the cache folder, every job's APK) is settled before any TV is
// touched; after that a device problem only ever shows in that job's steps.
Task cmd_provision_batch(CommandContext ctx) {
  auto args = read_provision_batch_args(ctx);
  if (!args) co_return Reply::failure(std::move(args.error()));
  auto backend = get_adb(*ctx.state);
  if (!backend) co_return Reply::failure(std::move(backend.error()));
  auto opened = ProvenApks::open();
  if (!opened) co_return Reply::failure(std::move(opened.error()));

  // The file checks hash whole APKs: they run on the blocking pool. The TVs are given the
  // proven copies, which this call holds until every job is done.
  auto copies = std::move(*opened);
  auto prove = [jobs = std::move(args->jobs),
                copies]() mutable -> std::expected<std::vector<ProvisionJob>, std::string> {
    auto ok = prove_batch_apks(jobs, *copies);
    if (!ok) return std::unexpected(std::move(ok.error()));
    return std::move(jobs);
  };
  auto proven = co_await run_blocking(std::move(prove));
  if (!proven) co_return Reply::failure(std::move(proven.error()));

  StepCallback on_step = emit_provision_step;
  ProgressCallback on_progress = emit_provision_progress;
  auto batch = run_provision_batch(std::move(*proven), args->concurrency, std::move(*backend), std::move(on_step),
                                   std::move(on_progress));
  auto outcomes = co_await std::move(batch);
  Json answer = Json::array();
  for (const auto& o : outcomes) answer.push_back(serialize_provision_outcome(o));
  copies->clear();  // every job is done with them
  co_return Reply::success(std::move(answer));
}

Task cmd_app_install(CommandContext ctx) {
  auto args = read_app_install_args(ctx);
  if (!args) co_return Reply::failure(std::move(args.error()));
  auto part = [apk = std::move(args->apk_path), sha256 = std::move(args->sha256),
               version = args->version_code](DeviceHandle device) -> BlockingResult {
    // adb installs the private copy that was proven; it goes when this part ends.
    auto copies = ProvenApks::open();
    if (!copies) return std::unexpected(std::move(copies.error()));
    auto proven = (*copies)->prove_in_cache(apk, sha256);
    if (!proven) return std::unexpected(std::move(proven.error()));
    auto named_as = (*copies)->source_of(*proven).value_or(apk);
    return serialize_action_outcome(install_action(*device.adb, device.serial, *proven, version, named_as));
  };
  co_return co_await run_on_device(ctx, SerialCheck::Own, std::move(args->serial), std::move(part));
}

}  // namespace qelvo
