// Running one shell command on a TV. The caller chooses how long the TV is
// given and names that choice with one of these.
#pragma once

#include <chrono>
#include <optional>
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
// The overall limit of a command that reads a TV several times in a row.
inline constexpr Millis kTvReadsBudget = std::chrono::seconds(45);
// The overall limits of the actions that ask a TV many things in a row. A TV that answers
// does each command in a second or two; these leave room for a slow one, not for one that hangs.
// Switching the launcher on: one dumpsys and about ten short commands.
inline constexpr Millis kLauncherOnBudget = std::chrono::seconds(90);
// Switching it off: about eight short commands.
inline constexpr Millis kLauncherOffBudget = std::chrono::seconds(60);
// Removing the app: the removal itself (up to 60 s on a slow TV) and about eight short commands.
inline constexpr Millis kUninstallBudget = std::chrono::seconds(120);
// The reads around an install, whose own time-out grows with the APK and comes on top.
inline constexpr Millis kInstallReadsBudget = std::chrono::seconds(60);
// The survey's check of one host: connect, the properties and the four precheck commands.
inline constexpr Millis kSurveyHostBudget = std::chrono::seconds(60);

inline AdbResult<std::string> tv_shell(AdbBackend& backend, const std::string& serial, std::string_view command,
                                       Millis timeout) {
  return backend.shell_with_timeout(serial, std::string(command), timeout);
}

// The overall limit of a command that asks a TV several things in a row: each
// command gets its own time-out cut to what is left, and none starts once the
// limit has passed.
class TvDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  // No limit beyond the time-outs of the commands themselves.
  TvDeadline() = default;
  static TvDeadline after(Millis budget) { return TvDeadline(Clock::now() + budget, budget); }

  // The time-out of the next command, cut to what is left; none once the limit has passed.
  std::optional<Millis> cap(Millis timeout) const;
  bool passed() const { return end_ && Clock::now() >= *end_; }
  // What is left, for an operation that picks its own time-out; none without a limit.
  std::optional<Millis> left() const;
  // The Timeout error of a command that was not started because the limit had passed.
  AdbError expired(std::string_view command) const;

 private:
  TvDeadline(Clock::time_point end, Millis budget) : end_(end), budget_(budget) {}
  std::optional<Clock::time_point> end_;
  Millis budget_{0};
};

// tv_shell within the deadline: the time-out cut to what is left, or the
// deadline's Timeout error without running anything once it has passed.
AdbResult<std::string> tv_shell(AdbBackend& backend, const std::string& serial, std::string_view command,
                                Millis timeout, const TvDeadline& deadline);

}  // namespace qelvo
