// Helpers of the device fact, screenshot, control and remote commands that
// other commands share or that are worth checking on their own.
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

// --- screenshots -------------------------------------------------------------

inline constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// The capture as base64 text, or Io "screencap failed" when it is no PNG image.
AdbResult<std::string> screenshot_text(std::span<const std::uint8_t> capture);

// --- device control and remote input ---------------------------------------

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
// Spaces become "%s", the whole is put in single quotes.
std::string quote_remote_text(std::string_view text);

}  // namespace qelvo
