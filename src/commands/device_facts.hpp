// Helpers of the device fact, screenshot, control and remote commands that
// other commands share or that are worth checking on their own; the readers of
// what the TV answers are in tv/readers.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "commands/reply.hpp"
#include "device/backend.hpp"
#include "provision/device_control.hpp"
#include "tv/precheck_result.hpp"
#include "tv/readers.hpp"

namespace qelvo {

// {"alreadyOwner","otherOwner","accounts","extraUsers","appInstalledVersion"}, absent texts as null.
Json serialize_precheck_result(const PrecheckResult& r);

// --- remote input ------------------------------------------------------------

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kRemoteKeycodes = {{
    {"up", "KEYCODE_DPAD_UP"},
    {"down", "KEYCODE_DPAD_DOWN"},
    {"left", "KEYCODE_DPAD_LEFT"},
    {"right", "KEYCODE_DPAD_RIGHT"},
    {"ok", "KEYCODE_DPAD_CENTER"},
    {"back", "KEYCODE_BACK"},
    {"home", "KEYCODE_HOME"},
    {"menu", "KEYCODE_MENU"},
    {"volume_up", "KEYCODE_VOLUME_UP"},
    {"volume_down", "KEYCODE_VOLUME_DOWN"},
    {"mute", "KEYCODE_VOLUME_MUTE"},
    {"power", "KEYCODE_POWER"},
    {"channel_up", "KEYCODE_CHANNEL_UP"},
    {"channel_down", "KEYCODE_CHANNEL_DOWN"},
}};

inline constexpr std::size_t kRemoteTextMaxChars = 200;
// 1 to 200 printable ASCII characters without ", ', \ or `.
bool valid_remote_text(std::string_view text);

}  // namespace qelvo
