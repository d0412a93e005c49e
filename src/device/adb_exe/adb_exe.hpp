// The adb-program implementation of the device interface.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/adb_exe/adb_output.hpp"
#include "device/backend.hpp"
#include "platform/process.hpp"

namespace qelvo {

// Waits of the backend. The defaults are the product's; tests shorten them.
struct AdbExeOptions {
  // Each adb run is killed after its time-out times this factor; failures still name the
  // nominal time-out.
  double time_scale = 1.0;
  Millis auth_poll = std::chrono::seconds(1);   // device list polls while the TV asks
  Millis port_wait = std::chrono::seconds(10);  // for port 5555 after tcpip
  Millis port_retry = std::chrono::milliseconds(500);
  Millis reconnect_window = std::chrono::seconds(10);  // connect attempts after tcpip
  Millis reconnect_retry = std::chrono::milliseconds(500);
  Millis pipe_grace = platform::RunOptions{}.pipe_grace;  // output drained after adb has ended
};

// Builds the backend that runs the adb program at `adb_path` (no search path).
std::shared_ptr<AdbBackend> make_adb_exe(std::filesystem::path adb_path);
std::shared_ptr<AdbBackend> make_adb_exe(std::filesystem::path adb_path, AdbExeOptions options);

// host:port as adb takes it; an IPv6 host is written [host]:port.
std::string adb_address(std::string_view host, std::uint16_t port);

// The label that names a shell command in a time-out failure.
std::string shell_timeout_label(std::string_view command);

// The time-out of installing an APK of this many bytes: 120 s plus 1 s per whole 512 KiB.
Millis install_timeout(std::optional<std::uintmax_t> size);

}  // namespace qelvo
