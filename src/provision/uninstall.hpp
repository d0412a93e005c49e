// Removing the TV app from one TV: release its device-owner status, remove
// it, give the TV its recorded launcher back. Blocking; never fails.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "device/backend.hpp"
#include "provision/outcome.hpp"
#include "tv/shell_commands.hpp"

namespace qelvo {


// The failure code of a removal output without a "Success" line.
std::string_view uninstall_failure_code(std::string_view output);

// Some line of the output, trimmed, is exactly "Success".
bool has_success_line(std::string_view output);

ActionOutcome uninstall_action(AdbBackend& backend, const std::string& serial, const std::filesystem::path& records);

}  // namespace qelvo
