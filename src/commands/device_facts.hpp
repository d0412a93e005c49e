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
#include "tv/precheck_result.hpp"

namespace qelvo {

// {"alreadyOwner","otherOwner","accounts","extraUsers","appInstalledVersion"}, absent texts as null.
Json serialize_precheck_result(const PrecheckResult& r);

// Runs the four precheck commands in order, stopping at the first adb error.
AdbResult<PrecheckResult> read_precheck(AdbBackend& backend, const std::string& serial);

// --- best-effort readers: they never fail ---------------------------------

// "settings get global device_name", or `fallback` when unreadable, empty, "null" or an exception text.
std::string read_device_name(AdbBackend& backend, const std::string& serial, const std::string& fallback);
std::string device_name_from_output(std::string_view output, const std::string& fallback);

// The address in a "host:port" serial, else the first usable line of "ip -o -4 addr show".
std::optional<std::string> read_device_ipv4(AdbBackend& backend, const std::string& serial);
std::optional<std::string> address_in_serial(std::string_view serial);
std::optional<std::string> ipv4_from_ip_addr(std::string_view output);

struct DataStorage {
  std::uint64_t free_bytes = 0;
  std::uint64_t total_bytes = 0;
  bool operator==(const DataStorage&) const = default;
};
// "df -k /data": the first line ending in /data decides.
std::optional<DataStorage> read_data_storage(AdbBackend& backend, const std::string& serial);
std::optional<DataStorage> data_storage_from_df(std::string_view output);

// wlan0, then eth0; placeholder addresses are passed over.
std::optional<std::string> read_mac_address(AdbBackend& backend, const std::string& serial);
std::optional<std::string> mac_from_text(std::string_view text);

// --- screenshots -------------------------------------------------------------

inline constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// The capture as base64 text, or Io "screencap failed" when it is no PNG image.
AdbResult<std::string> screenshot_text(std::span<const std::uint8_t> capture);

// --- device control and remote input ---------------------------------------

enum class DeviceAction : std::uint8_t { Reboot = 0, OpenApp, ForceStop, ClearCache };
inline constexpr std::array<std::string_view, 4> kDeviceActionNames = {"reboot", "open_app", "force_stop",
                                                                       "clear_cache"};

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
