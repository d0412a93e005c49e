// Removing the TV app from one TV: release its device-owner status, remove
// it, give the TV its recorded launcher back. Blocking; never fails.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "device/backend.hpp"
#include "provision/outcome.hpp"
#include "tv/parsers.hpp"

namespace qelvo {

ActionOutcome uninstall_action(AdbBackend& backend, const std::string& serial, const std::filesystem::path& records);

}  // namespace qelvo
