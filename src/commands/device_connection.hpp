// Helpers of the listing, connecting, pairing and port-search commands.
// (The port search itself is in device/connect_port.hpp.)
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/reply.hpp"
#include "device/adb_exe/adb_output.hpp"
#include "device/backend.hpp"
#include "device/connect_port.hpp"
#include "net/lan_interface.hpp"

namespace qelvo {

// The wait of a connect in whole seconds: none gives 60, else 10..180.
std::uint64_t clamp_wait_secs(std::optional<std::uint64_t> wait_secs);

// "ip:port", with the ip exactly as the page sent it.
std::string connect_target(std::string_view ip, std::uint16_t port);

// {"target","stage","waitSecs"}
Json connect_progress_payload(const std::string& target, ConnectStage stage, std::uint64_t wait_secs);

// The rejection text of device_connect.
std::string connect_error_text(const AdbError& e);

// The rejection word of device_pair: "adb_too_old" for an adb without pairing (older than 30),
// else adb_error_code's word.
std::string pair_error_code(const AdbError& e);

bool valid_pairing_code(std::string_view code);

}  // namespace qelvo
