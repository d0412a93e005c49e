// Runs the adb program once per command line, with a deadline, and judges its text.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/backend.hpp"

namespace qelvo {

struct ProcessOutput {
  std::vector<std::uint8_t> stdout_bytes;
  std::vector<std::uint8_t> stderr_bytes;
  std::uint32_t exit_code = 0;
};

// Far above any real answer (a 4K screenshot is a few MiB).
inline constexpr std::size_t default_output_limit = 64u << 20;

// The failure text of a child whose output went past the limit, after "io: ".
inline constexpr std::string_view output_too_large = "output too large";

struct RunOptions {
  // Written to the child's standard input, which is then closed. Without it the child reads
  // the null device.
  std::optional<std::string> stdin_data;
  // When set, the child is killed after this long instead of after the nominal time-out; the
  // failure still names the nominal one. Lets tests stand in for long time-outs.
  std::optional<Millis> kill_after;
  // How long each output pipe may stay open after the child has ended (a process the child
  // started may hold it); past that, the pipe counts as empty.
  Millis pipe_grace = std::chrono::seconds(5);
  // The most bytes kept of each output stream. A child that writes more is killed and the run
  // fails with Io "output too large": a TV's answer never fills the computer's memory.
  std::size_t output_limit = default_output_limit;
};

// Starts `program` (no search path) with `args` as separate arguments, drains both output
// streams at once and waits for it until `timeout`. Fails with AdbMissing when it cannot be
// started or waited for, with Timeout (label, whole seconds) after killing it at the deadline,
// and with Io "output too large" after killing it once a stream passes the output limit.
AdbResult<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     Millis timeout, std::string_view label, const RunOptions& options = {});

// run_process, then standard output followed directly by standard error as UTF-8 text
// (invalid bytes replaced), classified. The exit code is not looked at.
AdbResult<std::string> run_adb(const std::filesystem::path& program, const std::vector<std::string>& args,
                               Millis timeout, std::string_view label, const RunOptions& options = {});

// Standard-error text without adb's notices about starting its background server ("* daemon not
// running; starting now at tcp:N", "* daemon started successfully", the version-mismatch restart
// line): they describe the host, never the device.
std::string drop_server_notices(std::string_view stderr_text);

// The three adb messages every operation treats alike (unauthorized, offline, unknown device);
// any other text is answered unchanged.
AdbResult<std::string> classify_adb_output(std::string text);

}  // namespace qelvo
