// Readers that ask a TV for one fact and read its answer. The best-effort
// ones never fail: an adb error or an answer they do not recognise gives the
// fallback or none.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/backend.hpp"
#include "tv/parsers.hpp"
#include "tv/precheck_result.hpp"
#include "tv/tv_shell.hpp"

namespace qelvo {

// Called with a short label before each command a reader runs.
using TvCommandProgress = std::function<void(std::string_view label)>;

// Every text a reader answers is cut, and fit to be shown where it is a name
// or a version (tv_text). A reader given a deadline starts no command once it
// has passed: a required read then fails with its Timeout error, a best-effort
// one gives its fallback.

// The five system properties of read_device_info, strictly in order, stopping at the first adb error.
AdbResult<DeviceInfo> read_tv_props(AdbBackend& backend, const std::string& serial, const TvDeadline& deadline = {});

// The four precheck commands, strictly in order, stopping at the first adb
// error; announces "dpm list-owners", "pm list users", "dumpsys account" and
// "dumpsys package".
AdbResult<PrecheckResult> read_precheck(AdbBackend& backend, const std::string& serial,
                                        const TvCommandProgress& progress = {}, const TvDeadline& deadline = {});

// The TV app's package record (the filtered dumpsys command); none when the app is not installed.
AdbResult<std::optional<InstalledPackage>> read_tv_app_package(AdbBackend& backend, const std::string& serial,
                                                               const TvDeadline& deadline = {});

inline constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// A screen capture as base64 text, or Io "screencap failed" when it is no PNG image.
AdbResult<std::string> screenshot_text(std::span<const std::uint8_t> capture);

// --- best-effort readers ---------------------------------------------------

// "settings get global device_name", or `fallback` when unreadable, empty, "null" or an exception text.
std::string read_device_name(AdbBackend& backend, const std::string& serial, const std::string& fallback,
                             const TvDeadline& deadline = {});
std::string device_name_from_output(std::string_view output, const std::string& fallback);

// The address in a "host:port" serial, else the first usable line of "ip -o -4 addr show".
std::optional<std::string> read_device_ipv4(AdbBackend& backend, const std::string& serial,
                                            const TvDeadline& deadline = {});
std::optional<std::string> address_in_serial(std::string_view serial);
std::optional<std::string> ipv4_from_ip_addr(std::string_view output);

struct DataStorage {
  std::uint64_t free_bytes = 0;
  std::uint64_t total_bytes = 0;
  bool operator==(const DataStorage&) const = default;
};
// "df -k /data": the first line ending in /data decides.
std::optional<DataStorage> read_data_storage(AdbBackend& backend, const std::string& serial,
                                             const TvDeadline& deadline = {});
std::optional<DataStorage> data_storage_from_df(std::string_view output);

// wlan0, then eth0; placeholder addresses are passed over.
std::optional<std::string> read_mac_address(AdbBackend& backend, const std::string& serial,
                                            const TvDeadline& deadline = {});
std::optional<std::string> mac_from_text(std::string_view text);

// What device_details answers: the properties, then the best-effort facts.
struct DeviceDetails {
  DeviceInfo info;
  std::string name;
  std::optional<DataStorage> storage;
  std::optional<std::string> mac;
  std::optional<std::string> ip;
};
// The properties, then storage, MAC, name (the model as fallback) and address;
// only a failure of the properties fails it.
AdbResult<DeviceDetails> read_device_details(AdbBackend& backend, const std::string& serial,
                                             const TvDeadline& deadline = {});

}  // namespace qelvo
