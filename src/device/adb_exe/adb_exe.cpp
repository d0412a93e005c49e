#include "device/adb_exe/adb_exe.hpp"

namespace qelvo {

// Placeholder until the adb runner lands.
std::shared_ptr<AdbBackend> make_adb_exe(std::filesystem::path) { return nullptr; }

}  // namespace qelvo
