#include "commands/device_frame.hpp"

#include "net/lan_interface.hpp"

namespace qelvo {

bool valid_ipv4_text(std::string_view address) { return address.size() <= 15 && parse_ipv4(address).has_value(); }

bool valid_target(std::string_view address, std::uint16_t port) { return port != 0 && valid_ipv4_text(address); }

std::string adb_error_code(const AdbError& e) {
  using K = AdbError::Kind;
  switch (e.kind) {
    case K::AdbMissing: return "adb_missing";
    case K::Unauthorized: return "unauthorized";
    case K::PairFailed: return "pair_failed";
    case K::Wireless: return std::string(wireless_error_word(e.wireless));
    case K::Timeout: return "timeout";
    case K::DeviceNotFound:
    case K::Offline:
    case K::ConnectFailed:
    case K::Io: return "failed";
  }
  return "failed";
}

std::optional<std::string> check_serial(std::string_view serial) {
  if (serial.empty()) return std::string("invalid_serial");
  return std::nullopt;
}

}  // namespace qelvo
