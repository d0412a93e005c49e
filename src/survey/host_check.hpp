// The survey's adb check of one address whose port 5555 is open.
#pragma once

#include <array>
#include <asio.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "async/semaphore.hpp"
#include "device/backend.hpp"
#include "survey/survey_host.hpp"
#include "tv/shell_commands.hpp"
#include "tv/tv_shell.hpp"

namespace qelvo {

// adb checks of one survey that may run at once.
inline constexpr std::size_t kSurveyCheckPermits = 4;

struct SurveyPrecheckCommand {
  std::string_view text;
  Millis timeout;
};

// The readiness facts, read unfiltered, in the order the precheck parser takes them.
inline constexpr std::array<SurveyPrecheckCommand, 4> kSurveyPrecheckCommands = {{
    {kListOwnersCommand, kTvCommandTimeout},
    {kListUsersCommand, kTvCommandTimeout},
    {kAccountsUnfilteredCommand, kDumpsysTimeout},
    {kTvAppPackageUnfilteredCommand, kDumpsysTimeout},
}};

// Blocking: connect, the device's properties (cut and cleaned like every text
// read from a TV), then the four precheck commands. Never fails: an
// unauthorized answer at any step sets adb_state "unauthorized" and ends the
// check; a failed connect gives "offline"; a failed property read is passed
// over; any other failure of a precheck command ends the check without a
// precheck. Only ip, adb_state, model, brand, android_version and precheck
// are filled.
// A TV that stops answering ends the check within `deadline`, as such a failure.
SurveyHost survey_probe_host(const std::string& ip, AdbBackend& adb,
                             const TvDeadline& deadline = TvDeadline::after(kSurveyHostBudget));

// Holds one permit of `permits` for the whole check, the wait for the
// blocking pool included. Without a backend the
// host is the address with adb_state "unknown" and no adb command runs. None
// only when the blocking work ended abnormally.
asio::awaitable<std::optional<SurveyHost>> survey_host_task(std::string ip, Semaphore& permits,
                                                            std::shared_ptr<AdbBackend> adb);

}  // namespace qelvo
