// The application's shared mutable state: the current adb backend, and what the batches are doing.
#pragma once

#include <expected>
#include <memory>
#include <shared_mutex>
#include <string>

#include "commands/batch_runs.hpp"
#include "device/backend.hpp"

namespace qelvo {

struct AppState {
  mutable std::shared_mutex lock;
  bool poisoned = false;
  std::shared_ptr<AdbBackend> adb;
  BusyTvs busy_tvs;       // has its own lock
  KeptRun provision_run;  // has its own lock
};

// Copies the backend reference under the read lock.
// Fails with "state poisoned" or "adb not ready".
std::expected<std::shared_ptr<AdbBackend>, std::string> get_adb(const AppState& state);

// Stores a new backend under the write lock (built by the caller beforehand).
// Returns false, storing nothing, when the lock is poisoned.
bool install_adb(AppState& state, std::shared_ptr<AdbBackend> backend);

}  // namespace qelvo
