#include "device/adb_exe/runner.hpp"

#include "util/text.hpp"

namespace qelvo {

namespace {

AdbError adb_error_of(const platform::ProcessError& e, std::string_view label) {
  using K = platform::ProcessError::Kind;
  switch (e.kind) {
    case K::NotRun: return AdbError::adb_missing(e.text);
    case K::InputFailed: return AdbError::io(e.text);
    case K::TimedOut: return AdbError::timeout(std::string(label), e.secs);
    case K::OutputTooLarge: return AdbError::io(e.text);
  }
  return AdbError::io(e.text);
}

}  // namespace

AdbResult<ProcessOutput> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     Millis timeout, std::string_view label, const RunOptions& options) {
  auto out = platform::run_process(program, args, timeout, options);
  if (!out) return std::unexpected(adb_error_of(out.error(), label));
  return std::move(*out);
}

AdbResult<std::string> run_adb(const std::filesystem::path& program, const std::vector<std::string>& args,
                               Millis timeout, std::string_view label, const RunOptions& options) {
  // The joined text is never shorter than the bytes it is made of.
  RunOptions joined = options;
  joined.joined_limit = true;
  auto out = run_process(program, args, timeout, label, joined);
  if (!out) return std::unexpected(out.error());
  auto text = output_text(*out, options.output_limit);
  if (!text) return text;
  return classify_adb_output(std::move(*text));
}

AdbResult<OutputTexts> output_texts(ProcessOutput& output, std::size_t limit) {
  auto view = [](const std::vector<std::uint8_t>& b) {
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  };
  if (utf8_lossy_size(view(output.stdout_bytes)) + utf8_lossy_size(view(output.stderr_bytes)) > limit)
    return std::unexpected(AdbError::io(platform::ProcessError::output_too_large().text));
  OutputTexts texts;
  texts.out = utf8_lossy(output.stdout_bytes);
  std::vector<std::uint8_t>().swap(output.stdout_bytes);
  auto err = utf8_lossy(output.stderr_bytes);
  std::vector<std::uint8_t>().swap(output.stderr_bytes);
  texts.err = drop_server_notices(err);
  return texts;
}

AdbResult<std::string> output_text(ProcessOutput& output, std::size_t limit) {
  auto texts = output_texts(output, limit);
  if (!texts) return std::unexpected(texts.error());
  texts->out += texts->err;
  return std::move(texts->out);
}

std::string drop_server_notices(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    std::string_view line = text.substr(start, end - start);
    std::string_view bare = line.substr(0, line.find_last_not_of("\r\n") + 1);
    bool notice = bare.starts_with("* daemon not running; starting now at tcp:") ||
                  bare == "* daemon started successfully" ||
                  (bare.starts_with("adb server version (") && bare.ends_with("killing..."));
    if (!notice) kept.append(line);
    start = end;
  }
  return kept;
}

AdbResult<std::string> classify_adb_output(std::string text) {
  auto has = [&](std::string_view s) { return text.find(s) != std::string::npos; };
  if (has("unauthorized") && has("error:")) return std::unexpected(AdbError::unauthorized());
  if (has("error: device offline")) return std::unexpected(AdbError::offline());
  if (has("not found") && text.starts_with("error:")) return std::unexpected(AdbError::device_not_found());
  return text;
}

}  // namespace qelvo
