// The provisioning of many TVs at once: the APK proof and the fan-out.
#pragma once

#include <asio.hpp>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/backend.hpp"
#include "download/apk_cache.hpp"
#include "provision/provision.hpp"

namespace qelvo {

// Proves every job's APK against the verified cache, in job order; the first
// failure decides. For each: the file exists ("apk missing"), the cache folder
// resolves (the system's text), the file lies inside it ("apk outside the
// verified cache"), its name is "<sha256>.apk" as the cache names its files
// (else also "apk outside the verified cache"), and its content has that digest
// ("checksum mismatch"). The content is proven while it is copied into
// `copies`, and each apk_path is replaced by that copy, which is the file that
// gets installed. Each distinct file is copied and hashed once. Blocking.
std::expected<void, std::string> prove_batch_apks(std::vector<ProvisionJob>& jobs,
                                                  const std::filesystem::path& cache_dir, ProvenApks& copies);

// The result of a job whose run ended without one.
ProvisionOutcome provision_failure_row(const ProvisionJob& job);

// The task of one job: provision_device on the blocking pool; a run that ends
// without a result gives the failure row. Never fails.
asio::awaitable<ProvisionOutcome> run_provision_job(ProvisionJob job, std::shared_ptr<AdbBackend> backend,
                                                    StepCallback on_step, ProgressCallback on_progress);

// The fan-out over proven jobs: at most batch_permits(concurrency) runs at once,
// outcomes in job order.
asio::awaitable<std::vector<ProvisionOutcome>> run_provision_batch(std::vector<ProvisionJob> jobs,
                                                                   std::uint64_t concurrency,
                                                                   std::shared_ptr<AdbBackend> backend,
                                                                   StepCallback on_step,
                                                                   ProgressCallback on_progress);

}  // namespace qelvo
