#include "batch/provision_batch.hpp"

#include <system_error>

#include "async/runtime.hpp"
#include "batch/fan_out.hpp"
#include "download/apk_cache.hpp"
#include "download/download.hpp"

namespace qelvo {

namespace fs = std::filesystem;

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

}  // namespace qelvo
