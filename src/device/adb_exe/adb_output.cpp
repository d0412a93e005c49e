#include "device/adb_exe/adb_output.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace qelvo {

bool is_tcp_serial(std::string_view serial) {
  if (serial.find("._adb-tls-connect.") != std::string_view::npos) return true;
  auto colon = serial.rfind(':');
  if (colon == std::string_view::npos) return false;
  return parse_unsigned<std::uint16_t>(serial.substr(colon + 1)).has_value();
}

std::optional<DeviceEntry> parse_device_line(std::string_view line) {
  auto words = split_words(line);
  if (words.size() < 2) return std::nullopt;
  DeviceEntry e;
  e.serial = std::string(words[0]);
  if (words[1] == "device")
    e.state = DeviceState::Device;
  else if (words[1] == "unauthorized")
    e.state = DeviceState::Unauthorized;
  else if (words[1] == "offline")
    e.state = DeviceState::Offline;
  else
    e.state = DeviceState::Unknown;
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (words[i].starts_with("model:")) {
      std::string model(words[i].substr(6));
      for (char& c : model)
        if (c == '_') c = ' ';
      e.model = std::move(model);
      break;
    }
  }
  e.tcp = is_tcp_serial(e.serial);
  return e;
}

std::vector<DeviceEntry> parse_device_list(std::string_view text) {
  std::vector<DeviceEntry> out;
  auto lines = split_lines(text);
  bool header = true;
  for (auto line : lines) {
    // The server's start-up notices are no header and no device.
    std::string_view bare = trim(line);
    if (bare.starts_with("* daemon ") || (bare.starts_with("adb server version (") && bare.ends_with("killing...")))
      continue;
    if (header) {
      header = false;
      continue;
    }
    if (auto e = parse_device_line(line)) out.push_back(std::move(*e));
  }
  return out;
}

bool valid_pairing_guid(std::string_view guid) {
  if (guid.size() < 4 || guid.size() > 128 || !guid.starts_with("adb-")) return false;
  return std::all_of(guid.begin(), guid.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

std::optional<std::string> pair_guid(std::string_view text) {
  auto at = text.find("[guid=");
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = text.substr(at + 6);
  auto close = rest.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  auto guid = rest.substr(0, close);
  if (!valid_pairing_guid(guid)) return std::nullopt;
  return std::string(guid);
}

std::optional<unsigned> adb_client_major_version(std::string_view text) {
  for (auto line : split_lines(text)) {
    line = trim(line);
    if (!line.starts_with("Version ")) continue;
    auto number = line.substr(8);
    return parse_unsigned<unsigned>(number.substr(0, number.find_first_not_of("0123456789")));
  }
  return std::nullopt;
}

}  // namespace qelvo
