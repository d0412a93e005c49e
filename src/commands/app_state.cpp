#include "commands/app_state.hpp"

#include <mutex>

namespace qelvo {

std::expected<std::shared_ptr<AdbBackend>, std::string> get_adb(const AppState& state) {
  std::shared_lock guard(state.lock);
  if (state.poisoned) return std::unexpected(std::string("state poisoned"));
  if (!state.adb) return std::unexpected(std::string("adb not ready"));
  return state.adb;
}

bool install_adb(AppState& state, std::shared_ptr<AdbBackend> backend) {
  std::shared_ptr<AdbBackend> previous;
  {
    std::unique_lock guard(state.lock);
    if (state.poisoned) return false;
    previous = std::exchange(state.adb, std::move(backend));
  }
  // The old reference is released outside the lock.
  return true;
}

}  // namespace qelvo
