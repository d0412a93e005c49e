#include "tv/tv_shell.hpp"

#include "device/adb_exe/adb_exe.hpp"

namespace qelvo {

std::optional<Millis> TvDeadline::cap(Millis timeout) const {
  if (!end_) return timeout;
  auto left = std::chrono::duration_cast<Millis>(*end_ - Clock::now());
  if (left <= Millis(0)) return std::nullopt;
  return std::min(timeout, left);
}

std::optional<Millis> TvDeadline::left() const {
  if (!end_) return std::nullopt;
  return std::max(Millis(0), std::chrono::duration_cast<Millis>(*end_ - Clock::now()));
}

AdbError TvDeadline::expired(std::string_view command) const {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(budget_).count();
  return AdbError::timeout(shell_timeout_label(command), static_cast<std::uint64_t>(secs));
}

AdbResult<std::string> tv_shell(AdbBackend& backend, const std::string& serial, std::string_view command,
                                Millis timeout, const TvDeadline& deadline) {
  auto capped = deadline.cap(timeout);
  if (!capped) return std::unexpected(deadline.expired(command));
  return tv_shell(backend, serial, command, *capped);
}

}  // namespace qelvo
