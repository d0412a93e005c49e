// The adb-program implementation of the device interface.
#pragma once

#include <filesystem>
#include <memory>

#include "device/adb_exe/backend.hpp"

namespace qelvo {

// Builds the backend that runs the adb program at `adb_path` (no search path).
std::shared_ptr<AdbBackend> make_adb_exe(std::filesystem::path adb_path);

}  // namespace qelvo
