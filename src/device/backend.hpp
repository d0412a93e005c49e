// The device interface every TV operation goes through, its records and its error type.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace qelvo {

enum class DeviceState : std::uint8_t { Device = 0, Unauthorized = 1, Offline = 2, Unknown = 3 };
std::string_view device_state_word(DeviceState s);

struct DeviceEntry {
  std::string serial;
  bool tcp = false;  // network transport when true, USB otherwise
  DeviceState state = DeviceState::Unknown;
  std::optional<std::string> model;
  bool operator==(const DeviceEntry&) const = default;
};

// {"serial","transport","state"[, "model"]} compact, model left out when absent.
Json serialize_device_entry(const DeviceEntry& e);

struct DeviceInfo {
  std::string serial;
  std::string model;
  std::string manufacturer;
  std::string android_version;
  std::uint32_t sdk = 0;
  bool operator==(const DeviceInfo&) const = default;
};

// {"serial","model","manufacturer","androidVersion","sdk"}
Json serialize_device_info(const DeviceInfo& info);

// The system properties a DeviceInfo is read from, in reading order.
inline constexpr std::array<std::string_view, 5> kDeviceInfoProps = {
    "ro.serialno", "ro.product.model", "ro.product.manufacturer", "ro.build.version.release", "ro.build.version.sdk"};
// The DeviceInfo of the five values read in that order, each trimmed: an empty
// ro.serialno gives `serial`, an sdk that is no unsigned number gives 0.
DeviceInfo device_info_from_props(const std::string& serial, std::array<std::string, 5> values);

enum class WirelessErrorKind : std::uint8_t {
  WrongCode = 0,
  PairRefused,
  Network,
  Tls,
  NotPaired,
  ConnectRefused,
  TcpipFailed,
  AuthPending,
  Protocol,
  Key,
  Unsupported,
};
std::string_view wireless_error_word(WirelessErrorKind k);

enum class ConnectStage : std::uint8_t { Tcpip = 0, PortWait = 1, Connecting = 2, AuthPending = 3 };
std::string_view connect_stage_word(ConnectStage s);

// Called synchronously on the thread that runs the connect operation.
using ConnectProgress = std::function<void(ConnectStage)>;

struct AdbError {
  enum class Kind : std::uint8_t {
    AdbMissing = 0,
    DeviceNotFound,
    Unauthorized,
    Offline,
    ConnectFailed,
    PairFailed,
    Wireless,
    Io,
    Timeout,
  };
  Kind kind = Kind::Io;
  std::string text;  // AdbMissing, DeviceNotFound, ConnectFailed, Io; label for Timeout
  WirelessErrorKind wireless = WirelessErrorKind::Network;
  std::uint64_t secs = 0;  // Timeout

  static AdbError adb_missing(std::string t) { return {Kind::AdbMissing, std::move(t)}; }
  static AdbError device_not_found(std::string t = {}) { return {Kind::DeviceNotFound, std::move(t)}; }
  static AdbError unauthorized() { return {Kind::Unauthorized, {}}; }
  static AdbError offline() { return {Kind::Offline, {}}; }
  static AdbError connect_failed(std::string t) { return {Kind::ConnectFailed, std::move(t)}; }
  static AdbError pair_failed() { return {Kind::PairFailed, {}}; }
  static AdbError wireless_error(WirelessErrorKind k) { return {Kind::Wireless, {}, k}; }
  static AdbError io(std::string t) { return {Kind::Io, std::move(t)}; }
  static AdbError timeout(std::string label, std::uint64_t secs) {
    return {Kind::Timeout, std::move(label), WirelessErrorKind::Network, secs};
  }
  bool operator==(const AdbError&) const = default;
};

std::string adb_error_message(const AdbError& e);

template <class T>
using AdbResult = std::expected<T, AdbError>;

using Millis = std::chrono::milliseconds;

// Blocking, thread-safe device operations. One implementation runs the adb program.
// An install or removal given `at_most` runs for no longer than that, whatever its own
// time-out, and a Timeout then names the shorter time.
class AdbBackend {
 public:
  virtual ~AdbBackend() = default;
  virtual AdbResult<std::vector<DeviceEntry>> list_devices() = 0;
  virtual AdbResult<DeviceEntry> connect(const std::string& host, std::uint16_t port) = 0;
  virtual AdbResult<DeviceEntry> connect_and_wait(const std::string& host, std::uint16_t port, Millis wait,
                                                  const ConnectProgress& progress) = 0;
  virtual AdbResult<std::optional<std::string>> pair(const std::string& host, std::uint16_t port,
                                                     const std::string& code) = 0;
  virtual AdbResult<DeviceEntry> tcpip_connect(const std::string& host, std::uint16_t port, Millis wait,
                                               const ConnectProgress& progress) = 0;
  virtual AdbResult<std::string> install_apk(const std::string& serial, const std::filesystem::path& apk,
                                             bool allow_downgrade, std::optional<Millis> at_most = std::nullopt) = 0;
  virtual AdbResult<std::string> shell_with_timeout(const std::string& serial, const std::string& command,
                                                    Millis timeout) = 0;
  virtual AdbResult<std::string> uninstall_package(const std::string& serial, const std::string& package,
                                                   std::optional<Millis> at_most = std::nullopt) = 0;
  virtual AdbResult<std::vector<std::uint8_t>> screencap(const std::string& serial) = 0;
  virtual AdbResult<void> reboot(const std::string& serial) = 0;
  virtual AdbResult<std::string> install_apk_no_downgrade(const std::string& serial,
                                                          const std::filesystem::path& apk) = 0;
  virtual AdbResult<std::string> get_prop(const std::string& serial, const std::string& name) = 0;
  virtual AdbResult<DeviceInfo> read_device_info(const std::string& serial) = 0;
};

}  // namespace qelvo
