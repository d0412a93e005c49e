// Readers of what the adb program prints. Pure: none of them runs anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/backend.hpp"

namespace qelvo {

// One line of `adb devices -l`; none for a line of fewer than two words.
std::optional<DeviceEntry> parse_device_line(std::string_view line);
// The whole text of `adb devices -l`: the first line (the header) is skipped.
std::vector<DeviceEntry> parse_device_list(std::string_view text);
// Whether adb's serial names a network connection.
bool is_tcp_serial(std::string_view serial);

// A wireless-debugging guid: "adb-" then letters, digits, "-", "." or "_", 4 to 128 bytes.
bool valid_pairing_guid(std::string_view guid);
// The guid in `adb pair`'s success text, when it is well formed.
std::optional<std::string> pair_guid(std::string_view text);

// The first number of the "Version 35.0.2-..." line of `adb version`; none without one.
std::optional<unsigned> adb_client_major_version(std::string_view text);
// The adb client version from which it has the `pair` command.
inline constexpr unsigned kFirstPairingAdb = 30;

}  // namespace qelvo
