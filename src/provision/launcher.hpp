// Switching the TV app on and off as a TV's home launcher, and reading a
// TV's home state. Blocking; every adb error ends up in the outcome.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/backend.hpp"
#include "provision/outcome.hpp"
#include "tv/home.hpp"
#include "util/json.hpp"

namespace qelvo {

// A TV's home state.
struct HomeStatus {
  std::optional<std::string> current;   // the component answering HOME now
  bool is_ours = false;                 // current belongs to the TV app
  std::optional<std::string> recorded;  // the recorded previous launcher
  bool device_owner = false;            // the TV app is device owner
  bool operator==(const HomeStatus&) const = default;
};

// {"current","isOurs","recorded","deviceOwner"}, absent texts as null.
Json serialize_home_status(const HomeStatus& status);

// The text before the first "/", the whole text without one.
std::string_view component_package(std::string_view component);
bool belongs_to_tv_app(std::string_view component);

// The TV's "ro.serialno" when readable and not empty, else the adb serial.
std::string device_record_key(AdbBackend& backend, const std::string& serial, const TvDeadline& deadline = {});

AdbResult<HomeStatus> read_home_status(AdbBackend& backend, const std::string& serial,
                                       const std::filesystem::path& records, const TvDeadline& deadline = {});

// "launch_failed" with the output as detail when it mentions "Error" or "Exception".
std::optional<ActionOutcome> launch_failure(const std::string& serial, std::string_view output);

// Each within its overall limit: a TV that stops answering ends the action with a timeout.
ActionOutcome launcher_on(AdbBackend& backend, const std::string& serial, const std::filesystem::path& records,
                          const TvDeadline& deadline = TvDeadline::after(kLauncherOnBudget));
ActionOutcome launcher_off(AdbBackend& backend, const std::string& serial, const std::filesystem::path& records,
                           const TvDeadline& deadline = TvDeadline::after(kLauncherOffBudget));

}  // namespace qelvo
