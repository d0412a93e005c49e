// Controlling one TV from the workspace: restart it, open or stop the TV app,
// trim its caches. Blocking; every adb error ends up in the outcome.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/backend.hpp"
#include "provision/outcome.hpp"

namespace qelvo {

enum class DeviceAction : std::uint8_t { Reboot = 0, OpenApp, ForceStop, ClearCache };
inline constexpr std::array<std::string_view, 4> kDeviceActionNames = {"reboot", "open_app", "force_stop",
                                                                       "clear_cache"};

// "ok", "launch_failed" with the output when the app does not start, or "warn"
// "unknown" with the output when trimming the caches printed anything.
ActionOutcome device_control_action(AdbBackend& backend, const std::string& serial, DeviceAction action);

}  // namespace qelvo
