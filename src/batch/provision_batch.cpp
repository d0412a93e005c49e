#include "batch/provision_batch.hpp"

#include "async/runtime.hpp"
#include "batch/fan_out.hpp"
#include "download/apk_cache.hpp"

namespace qelvo {

std::expected<void, std::string> prove_batch_apks(std::vector<ProvisionJob>& jobs, ProvenApks& copies) {
  for (auto& job : jobs) {
    auto copy = copies.prove_cache_entry(job.apk_path);
    if (!copy) return std::unexpected(std::move(copy.error()));
    job.apk_named_as = copies.source_of(*copy).value_or(job.apk_path);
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
                                                                   StepCallback on_step, ProgressCallback on_progress) {
  auto body = [backend, on_step, on_progress](const ProvisionJob& job) -> asio::awaitable<ProvisionOutcome> {
    return run_provision_job(job, backend, on_step, on_progress);
  };
  co_return co_await fan_out(std::move(jobs), batch_permits(concurrency), std::move(body), provision_failure_row);
}

}  // namespace qelvo
