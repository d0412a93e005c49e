// Removing the TV app from one TV: release its device-owner status, remove
// it, give the TV its recorded launcher back. Blocking; never fails.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "device/backend.hpp"
#include "provision/outcome.hpp"
#include "tv/parsers.hpp"
#include "tv/tv_shell.hpp"

namespace qelvo {

// Within its overall limit: a TV that stops answering ends the action with a timeout.
ActionOutcome uninstall_action(AdbBackend& backend, const std::string& serial, const std::filesystem::path& records,
                               const TvDeadline& deadline = TvDeadline::after(kUninstallBudget));

}  // namespace qelvo
