// Workspace batches: one action over a selection of TVs, a bounded number at
// a time, an event per TV as it finishes, the answers in serial order.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_action.hpp"
#include "device/backend.hpp"
#include "provision/outcome.hpp"

namespace qelvo {

// The work of one TV; thread-safe, shared by the batch's tasks.
using BatchJob = std::function<ActionOutcome(AdbBackend& backend, const std::string& serial)>;
// Where each TV's outcome goes once its work is done; thread-safe.
using OutcomeSink = std::function<void(const ActionOutcome& outcome)>;

// Picks the single-TV action. `action` is prepared: for an install its
// `apk_path` is the verified path. Blocking. A serial that is empty never
// reaches adb: it gets "fail" with "invalid_serial".
ActionOutcome run_batch_action(AdbBackend& backend, const std::string& serial, const BatchAction& action,
                               const std::filesystem::path& records);

// One task per serial (a serial given twice gets two), at most the clamped
// concurrency working at once; each TV's outcome goes to the sink before its
// permit is given back. Answers the outcomes in serial order; never fails.
asio::awaitable<std::vector<ActionOutcome>> run_workspace_batch(std::vector<std::string> serials,
                                                                std::uint64_t concurrency,
                                                                std::shared_ptr<AdbBackend> backend,
                                                                std::shared_ptr<const BatchJob> job,
                                                                std::shared_ptr<const OutcomeSink> sink);

}  // namespace qelvo
