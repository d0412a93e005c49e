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

// Proves every job's APK as an entry of the cache of `copies` (prove_cache_entry),
// in job order; the first failure decides. Each apk_path is replaced by its
// copy, which is the file that gets installed, and apk_named_as is the cache file. Each distinct file is copied and
// hashed once. Blocking.
std::expected<void, std::string> prove_batch_apks(std::vector<ProvisionJob>& jobs, ProvenApks& copies);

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
                                                                   StepCallback on_step, ProgressCallback on_progress);

}  // namespace qelvo
