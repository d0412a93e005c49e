// Running one shell command on a TV. The caller chooses how long the TV is
// given and names that choice with one of these.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "device/backend.hpp"

namespace qelvo {

// Most commands answer at once.
inline constexpr Millis kTvCommandTimeout = std::chrono::seconds(30);
// dumpsys walks a whole system service before its output is filtered.
inline constexpr Millis kDumpsysTimeout = std::chrono::seconds(45);
// Trimming the caches frees storage before it answers.
inline constexpr Millis kTrimCachesTimeout = std::chrono::seconds(60);

inline AdbResult<std::string> tv_shell(AdbBackend& backend, const std::string& serial, std::string_view command,
                                       Millis timeout) {
  return backend.shell_with_timeout(serial, std::string(command), timeout);
}

}  // namespace qelvo
