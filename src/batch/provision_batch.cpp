#include "batch/provision_batch.hpp"

#include <system_error>

#include "download/apk_cache.hpp"
#include "download/download.hpp"
#include "batch/fan_out.hpp"
#include "commands/app_state.hpp"
#include "async/runtime.hpp"

namespace qelvo {

namespace fs = std::filesystem;

namespace {

template <class T>
std::expected<T, std::string> required_field(const Json& job, const char* key) {
  auto it = job.find(key);
  if (it == job.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  auto value = Args::convert<T>(*it);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::move(*value);
}

template <class T>
std::expected<std::optional<T>, std::string> optional_field(const Json& job, const char* key) {
  auto it = job.find(key);
  if (it == job.end() || it->is_null()) return std::optional<T>{};
  auto value = Args::convert<T>(*it);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

}  // namespace

std::expected<ProvisionJob, std::string> parse_provision_job(const Json& value) {
  if (!value.is_object()) {
    return std::unexpected(fmt::format("invalid type: {}, expected struct ProvisionJob", describe_json_value(value)));
  }
  ProvisionJob job;
  auto serial = required_field<std::string>(value, "serial");
  if (!serial) return std::unexpected(serial.error());
  auto room_id = required_field<std::string>(value, "roomId");
  if (!room_id) return std::unexpected(room_id.error());
  auto room_number = required_field<std::string>(value, "roomNumber");
  if (!room_number) return std::unexpected(room_number.error());
  auto apk_path = required_field<std::string>(value, "apkPath");
  if (!apk_path) return std::unexpected(apk_path.error());
  auto code = optional_field<std::string>(value, "activationCode");
  if (!code) return std::unexpected(code.error());
  auto install_id = optional_field<std::string>(value, "installId");
  if (!install_id) return std::unexpected(install_id.error());
  auto version = optional_field<std::uint64_t>(value, "apkVersionCode");
  if (!version) return std::unexpected(version.error());
  job.serial = std::move(*serial);
  job.room_id = std::move(*room_id);
  job.room_number = std::move(*room_number);
  job.apk_path = fs::path(std::move(*apk_path));
  job.activation_code = std::move(*code);
  job.install_id = std::move(*install_id);
  job.apk_version_code = *version;
  return job;
}

ArgResult<std::vector<ProvisionJob>> read_provision_jobs(const Args& args) {
  auto raw = args.required<Json>("jobs");
  if (!raw) return std::unexpected(std::move(raw.error()));
  if (!raw->is_array()) {
    return std::unexpected(
        args.invalid("jobs", fmt::format("invalid type: {}, expected a sequence", describe_json_value(*raw))));
  }
  std::vector<ProvisionJob> jobs;
  jobs.reserve(raw->size());
  for (const auto& entry : *raw) {
    auto job = parse_provision_job(entry);
    if (!job) return std::unexpected(args.invalid("jobs", job.error()));
    jobs.push_back(std::move(*job));
  }
  return jobs;
}

namespace {

// The digest a cache file name carries: "<64 lowercase hex>.apk".
std::optional<std::string> digest_of_cache_name(const fs::path& file) {
  auto name = file.filename().string();
  constexpr std::string_view suffix = ".apk";
  if (!name.ends_with(suffix)) return std::nullopt;
  auto stem = name.substr(0, name.size() - suffix.size());
  auto canonical = normalize_sha256(stem);
  if (!canonical || *canonical != stem) return std::nullopt;
  return stem;
}

// The containment part of the proof; answers the canonical path and its digest.
std::expected<std::pair<fs::path, std::string>, std::string> locate_batch_apk(const fs::path& apk,
                                                                              const fs::path& cache_dir) {
  std::error_code ec;
  auto canonical = fs::canonical(apk, ec);
  if (ec || !fs::is_regular_file(canonical, ec)) return std::unexpected(std::string("apk missing"));
  auto cache = fs::canonical(cache_dir, ec);
  if (ec) return std::unexpected(ec.message());
  if (!path_within(canonical, cache)) return std::unexpected(std::string("apk outside the verified cache"));
  auto digest = digest_of_cache_name(canonical);
  // Only files the cache named by their digest are verified cache entries.
  if (!digest) return std::unexpected(std::string("apk outside the verified cache"));
  return std::pair{std::move(canonical), std::move(*digest)};
}

}  // namespace

std::expected<void, std::string> prove_batch_apks(std::vector<ProvisionJob>& jobs, const fs::path& cache_dir,
                                                  ProvenApks& copies) {
  for (auto& job : jobs) {
    auto located = locate_batch_apk(job.apk_path, cache_dir);
    if (!located) return std::unexpected(std::move(located.error()));
    auto copy = copies.prove(located->first, located->second);
    if (!copy) return std::unexpected(std::move(copy.error()));
    job.apk_path = std::move(*copy);
  }
  return {};
}

ProvisionOutcome provision_failure_row(const ProvisionJob& job) {
  return ProvisionOutcome{job.serial, std::nullopt, {}, false};
}

asio::awaitable<ProvisionOutcome> run_provision_job(ProvisionJob job, std::shared_ptr<AdbBackend> backend,
                                                    StepCallback on_step, ProgressCallback on_progress) {
  std::string serial = job.serial;
  auto part = [job = std::move(job), backend = std::move(backend), on_step = std::move(on_step),
               on_progress = std::move(on_progress)]() -> std::expected<ProvisionOutcome, std::string> {
    return provision_device(*backend, job, on_step, on_progress);
  };
  auto outcome = co_await run_blocking(std::move(part));
  if (!outcome) co_return ProvisionOutcome{std::move(serial), std::nullopt, {}, false};
  co_return std::move(*outcome);
}

asio::awaitable<std::vector<ProvisionOutcome>> run_provision_batch(std::vector<ProvisionJob> jobs,
                                                                   std::uint64_t concurrency,
                                                                   std::shared_ptr<AdbBackend> backend,
                                                                   StepCallback on_step,
                                                                   ProgressCallback on_progress) {
  auto body = [backend, on_step, on_progress](const ProvisionJob& job) -> asio::awaitable<ProvisionOutcome> {
    return run_provision_job(job, backend, on_step, on_progress);
  };
  co_return co_await fan_out(std::move(jobs), batch_permits(concurrency), std::move(body), provision_failure_row);
}

asio::awaitable<Reply> provision_batch(CommandContext ctx) {
  auto args = ctx.args();
  auto jobs = read_provision_jobs(args);
  if (!jobs) co_return Reply::failure(std::move(jobs.error()));
  auto concurrency = args.required<std::uint64_t>("concurrency");
  if (!concurrency) co_return Reply::failure(std::move(concurrency.error()));
  auto backend = get_adb(*ctx.state);
  if (!backend) co_return Reply::failure(std::move(backend.error()));
  auto cache_dir = apk_cache_dir();
  if (!cache_dir) co_return Reply::failure(std::move(cache_dir.error()));

  // The file checks hash whole APKs: they run on the blocking pool. The TVs are given the
  // proven copies, which this call holds until every job is done.
  auto copies = ProvenApks::create(proven_apks_parent(*cache_dir));
  auto prove = [jobs = std::move(*jobs), cache_dir = std::move(*cache_dir), copies]() mutable
      -> std::expected<std::vector<ProvisionJob>, std::string> {
    auto ok = prove_batch_apks(jobs, cache_dir, *copies);
    if (!ok) return std::unexpected(std::move(ok.error()));
    return std::move(jobs);
  };
  auto proven = co_await run_blocking(std::move(prove));
  if (!proven) co_return Reply::failure(std::move(proven.error()));

  StepCallback on_step = emit_provision_step;
  ProgressCallback on_progress = emit_provision_progress;
  auto outcomes = co_await run_provision_batch(std::move(*proven), *concurrency, std::move(*backend),
                                               std::move(on_step), std::move(on_progress));
  Json answer = Json::array();
  for (const auto& o : outcomes) answer.push_back(serialize_provision_outcome(o));
  co_return Reply::success(std::move(answer));
}

}  // namespace qelvo
