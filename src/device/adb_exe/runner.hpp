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
#include "platform/process.hpp"

namespace qelvo {

using platform::kDefaultOutputLimit;
using platform::ProcessOutput;
using platform::RunOptions;

// platform::run_process with its failures as adb failures: not started or not
// waited for is AdbMissing, a failed input write Io, the deadline Timeout
// (label, whole seconds), output past the limit Io "output too large".
AdbResult<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     Millis timeout, std::string_view label, const RunOptions& options = {});

// Standard output and standard error (without the server notices below) as UTF-8 texts, invalid
// bytes replaced. The texts are bounded as the bytes are: when together they would pass `limit`
// bytes (each invalid byte becomes three) the answer is Io "output too large". The output's
// bytes are given up as they are turned into text.
struct OutputTexts {
  std::string out, err;
};
AdbResult<OutputTexts> output_texts(ProcessOutput& output, std::size_t limit);
// The two texts joined, standard output first, with nothing between them.
AdbResult<std::string> output_text(ProcessOutput& output, std::size_t limit);

// run_process, then output_text within the run's output limit, classified. The exit code is not
// looked at.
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
