// Installing the TV app on one TV and judging whether the install worked.
//
// adb's exit code and even its printed text are not trusted alone: after every
// install the TV's package record is read back, and an install whose expected
// versionCode is now on the TV counts as done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "device/backend.hpp"
#include "provision/outcome.hpp"
#include "tv/tv_shell.hpp"

namespace qelvo {

// The judged install. `status` is only ever Ok or Fail; `code` is absent when
// the install counts as done, else "insufficient_storage", "version_downgrade"
// or "install_failed". `detail` is the install output (or the install error's
// text), trimmed, with " · versionCode={n}" appended when the installed
// versionCode n is known.
struct InstallVerdict {
  std::optional<std::string> code;
  OutcomeStatus status = OutcomeStatus::Fail;
  std::string detail;
  bool operator==(const InstallVerdict&) const = default;
};

// Called with a short label before each adb command of the install.
using InstallProgress = std::function<void(std::string_view label)>;

// Judges the printed text of an install. `installed` is the versionCode the TV
// reported afterwards (none when unknown), `expected` the one asked for.
InstallVerdict judge_install_output(std::string_view output, std::optional<std::uint64_t> installed,
                                    std::optional<std::uint64_t> expected);

// Installs `apk` ("-d" only when `allow_downgrade`), then reads the package
// record back whether the install succeeded or not. An adb error of the install
// is answered as the error unless the expected versionCode is on the TV
// afterwards. Blocking; announces "install" and "dumpsys package". A non-empty
// `named_as` stands for `apk` in the detail: the cache file a private copy was
// made from, which is still there when the detail is read.
AdbResult<InstallVerdict> install_and_verify(AdbBackend& backend, const std::string& serial,
                                             const std::filesystem::path& apk, bool allow_downgrade,
                                             std::optional<std::uint64_t> expected_version_code,
                                             const InstallProgress& progress,
                                             const std::filesystem::path& named_as = {},
                                             const TvDeadline& deadline = {});

// The overall limit of installing `apk` with its reads: the install's own time-out for an APK
// of its size and kInstallReadsBudget.
Millis install_action_budget(const std::filesystem::path& apk);

// The single-TV install action: reads the installed version first, allows a
// downgrade only when the TV holds a newer versionCode than the requested one,
// and answers an outcome (adb errors included). Blocking; never fails.
// `named_as` as for install_and_verify. A TV that stops answering ends it within
// `deadline` with a timeout.
ActionOutcome install_action(AdbBackend& backend, const std::string& serial, const std::filesystem::path& apk,
                             std::uint64_t requested_version_code, const std::filesystem::path& named_as,
                             const TvDeadline& deadline);
// The same within install_action_budget(apk).
inline ActionOutcome install_action(AdbBackend& backend, const std::string& serial, const std::filesystem::path& apk,
                                    std::uint64_t requested_version_code, const std::filesystem::path& named_as = {}) {
  return install_action(backend, serial, apk, requested_version_code, named_as,
                        TvDeadline::after(install_action_budget(apk)));
}

}  // namespace qelvo
