// provision_batch, provision_run and app_install.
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
  Json page;  // the page's own record of the run, kept with it
};

ArgResult<ProvisionBatchArgs> read_provision_batch_args(const CommandContext& ctx) {
  auto args = ctx.args();
  auto jobs = read_provision_jobs(args);
  if (!jobs) return std::unexpected(std::move(jobs.error()));
  auto concurrency = args.required<std::uint64_t>("concurrency");
  if (!concurrency) return std::unexpected(std::move(concurrency.error()));
  auto page = args.optional<Json>("page");
  if (!page) return std::unexpected(std::move(page.error()));
  return ProvisionBatchArgs{std::move(*jobs), *concurrency, page->value_or(nullptr)};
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

std::vector<std::string> job_serials(const std::vector<ProvisionJob>& jobs) {
  std::vector<std::string> serials;
  serials.reserve(jobs.size());
  for (const auto& job : jobs) serials.push_back(job.serial);
  return serials;
}

constexpr std::chrono::milliseconds kRunWatchInterval{100};

}  // namespace

// Everything that can fail on the computer's side (the arguments, the adb
// backend, the cache folder, every job's APK) is settled before any TV is
// touched; after that a device problem only ever shows in that job's steps.
Task cmd_provision_batch(CommandContext ctx) {
  auto args = read_provision_batch_args(ctx);
  if (!args) co_return Reply::failure(std::move(args.error()));
  auto backend = get_adb(*ctx.state);
  if (!backend) co_return Reply::failure(std::move(backend.error()));
  auto serials = job_serials(args->jobs);
  auto claim = ctx.state->busy_tvs.claim(serials);
  if (!claim) co_return Reply::failure(std::move(claim.error()));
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

  // The run is kept with every step as it is sent, so that a page loaded anew can take it up.
  KeptRun& kept = ctx.state->provision_run;
  const KeptRun::Id run = kept.start(std::move(serials), std::move(args->page));
  StepCallback on_step = [&kept, run](const std::string& serial, const StepResult& step) {
    auto payload = provision_step_payload(serial, step);
    kept.step(run, payload);
    emit_app_event(kProvisionStepEvent, payload);
  };
  ProgressCallback on_progress = [&kept, run](const std::string& serial, ProvisionStep step, std::string_view label) {
    auto payload = provision_progress_payload(serial, step, label);
    kept.progress(run, payload);
    emit_app_event(kProvisionProgressEvent, payload);
  };
  auto batch = run_provision_batch(std::move(*proven), args->concurrency, std::move(*backend), std::move(on_step),
                                   std::move(on_progress));
  auto outcomes = co_await std::move(batch);
  Json answer = Json::array();
  for (const auto& o : outcomes) answer.push_back(serialize_provision_outcome(o));
  copies->clear();  // every job is done with them
  kept.end(run, answer);
  co_return Reply::success(std::move(answer));
}

// With `wait` false: the kept run as it stands. With `wait` true: once the kept run has ended,
// its last state, after which it is forgotten; the page that reads it has taken its outcomes.
Task cmd_provision_run(CommandContext ctx) {
  auto wait = ctx.args().required<bool>("wait");
  if (!wait) co_return Reply::failure(std::move(wait.error()));
  KeptRun& kept = ctx.state->provision_run;
  if (!*wait) co_return Reply::success(kept.snapshot());
  auto run = kept.current();
  if (!run) co_return Reply::success(nullptr);
  for (auto running = kept.running(*run); running.value_or(false); running = kept.running(*run)) {
    co_await sleep_for(kRunWatchInterval);
  }
  co_return Reply::success(kept.take(*run));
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
