#include "device/backend.hpp"

#include <fmt/format.h>

#include "util/text.hpp"

namespace qelvo {

std::string_view device_state_word(DeviceState s) {
  switch (s) {
    case DeviceState::Device: return "device";
    case DeviceState::Unauthorized: return "unauthorized";
    case DeviceState::Offline: return "offline";
    default: return "unknown";
  }
}

Json serialize_device_entry(const DeviceEntry& e) {
  Json j = Json::object();
  j["serial"] = e.serial;
  j["transport"] = e.tcp ? "tcp" : "usb";
  j["state"] = device_state_word(e.state);
  if (e.model) j["model"] = *e.model;
  return j;
}

DeviceInfo device_info_from_props(const std::string& serial, std::array<std::string, 5> values) {
  DeviceInfo info;
  info.serial = values[0].empty() ? serial : std::move(values[0]);
  info.model = std::move(values[1]);
  info.manufacturer = std::move(values[2]);
  info.android_version = std::move(values[3]);
  info.sdk = parse_unsigned<std::uint32_t>(values[4]).value_or(0);
  return info;
}

Json serialize_device_info(const DeviceInfo& info) {
  Json j = Json::object();
  j["serial"] = info.serial;
  j["model"] = info.model;
  j["manufacturer"] = info.manufacturer;
  j["androidVersion"] = info.android_version;
  j["sdk"] = info.sdk;
  return j;
}

std::string_view wireless_error_word(WirelessErrorKind k) {
  static constexpr std::string_view words[] = {
      "wrong_code",   "pair_refused", "network",  "tls", "not_paired", "connect_refused",
      "tcpip_failed", "auth_pending", "protocol", "key", "unsupported"};
  auto i = static_cast<std::size_t>(k);
  return i < std::size(words) ? words[i] : "unsupported";
}

std::string_view connect_stage_word(ConnectStage s) {
  switch (s) {
    case ConnectStage::Tcpip: return "tcpip";
    case ConnectStage::PortWait: return "port_wait";
    case ConnectStage::Connecting: return "connecting";
    default: return "auth_pending";
  }
}

std::string adb_error_message(const AdbError& e) {
  using K = AdbError::Kind;
  switch (e.kind) {
    case K::AdbMissing: return fmt::format("adb is not available: {}", e.text);
    case K::DeviceNotFound: return fmt::format("device {} not found", e.text);
    case K::Unauthorized: return "device unauthorized: accept the debugging prompt on the TV";
    case K::Offline: return "device offline";
    case K::ConnectFailed: return fmt::format("connect failed: {}", e.text);
    case K::PairFailed: return "pairing failed";
    case K::Wireless: return fmt::format("wireless debugging: {}", wireless_error_word(e.wireless));
    case K::Io: return fmt::format("io: {}", e.text);
    case K::Timeout: return fmt::format("timeout: {} ({} s)", e.text, e.secs);
  }
  return "io: unknown error";
}

}  // namespace qelvo
