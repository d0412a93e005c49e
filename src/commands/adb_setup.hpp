// Making adb usable: one setup per application state at a time, the backend
// installed under the state's write lock.
#pragma once

#include <asio.hpp>
#include <expected>
#include <filesystem>
#include <string>

#include "commands/app_state.hpp"
#include "device/adb_exe/platform_tools.hpp"

namespace qelvo {

// Answers at once when a backend is installed. Otherwise prepares adb from
// `local_data` and `source` (see prepare_adb), builds its backend, lets it start
// adb's server once and installs it. Calls that overlap a running setup of the
// same state wait for that setup and share its result. Why the application's
// own adb was not used goes to `log`; without one, to standard error.
asio::awaitable<std::expected<void, std::string>> ensure_adb_ready(
    AppState& state, std::expected<std::filesystem::path, std::string> local_data, PlatformToolsSource source,
    AdbSetupLog log = {});

}  // namespace qelvo
