// Running a program once: separate arguments, both output streams drained at
// once, a deadline after which it is killed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qelvo::platform {

using Millis = std::chrono::milliseconds;

struct ProcessOutput {
  std::vector<std::uint8_t> stdout_bytes;
  std::vector<std::uint8_t> stderr_bytes;
  std::uint32_t exit_code = 0;
};

// Far above any real answer (a 4K screenshot is a few MiB).
inline constexpr std::size_t kDefaultOutputLimit = 64u << 20;

struct RunOptions {
  // Written to the child's standard input, which is then closed. Without it the child reads
  // the null device.
  std::optional<std::string> stdin_data;
  // When set, the child is killed after this long instead of after the nominal time-out; the
  // failure still names the nominal one. Lets tests stand in for long time-outs.
  std::optional<Millis> kill_after;
  // How long the output pipes are still drained once the child has ended, when a process the
  // child started holds them open. The run then keeps what was read and ends that process.
  Millis pipe_grace = std::chrono::milliseconds(500);
  // The most bytes kept of each output stream. A child that writes more is killed and the run
  // fails with OutputTooLarge: what a child prints never fills the computer's memory.
  std::size_t output_limit = kDefaultOutputLimit;
  // The limit counts both streams together, for a caller that joins them into one answer.
  bool joined_limit = false;
};

struct ProcessError {
  enum class Kind : std::uint8_t {
    NotRun = 0,      // could not be started or waited for
    InputFailed,     // writing its standard input failed
    TimedOut,        // killed at the deadline
    OutputTooLarge,  // killed once a stream passed the output limit
  };
  Kind kind = Kind::NotRun;
  std::string text;        // the system's text (NotRun, InputFailed)
  std::uint64_t secs = 0;  // the nominal time-out in whole seconds (TimedOut)

  static ProcessError not_run(std::string t) { return {Kind::NotRun, std::move(t), 0}; }
  static ProcessError input_failed(std::string t) { return {Kind::InputFailed, std::move(t), 0}; }
  static ProcessError timed_out(std::uint64_t s) { return {Kind::TimedOut, {}, s}; }
  static ProcessError output_too_large() { return {Kind::OutputTooLarge, "output too large", 0}; }
};

using ProcessResult = std::expected<ProcessOutput, ProcessError>;

// Starts `program` (no search path) with `args` as separate arguments, in a process group of its
// own, drains both output streams at once and waits for it until `timeout`. At the deadline, and
// once either stream passes the output limit, the group is killed; after the child has ended,
// whatever it left in its group is ended too (a process that started a session of its own, as
// adb's server does, is not).
ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args, Millis timeout,
                          const RunOptions& options = {});

}  // namespace qelvo::platform
