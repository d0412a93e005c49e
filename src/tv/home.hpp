// A TV's HOME activity: reading which one answers, listing the candidates and
// asking the TV to change it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/backend.hpp"
#include "tv/tv_shell.hpp"

namespace qelvo {

// The component HOME resolves to, none when no single one is resolved.
AdbResult<std::optional<std::string>> read_resolved_home(AdbBackend& backend, const std::string& serial,
                                                         const TvDeadline& deadline = {});

AdbResult<std::vector<std::string>> list_home_activities(AdbBackend& backend, const std::string& serial,
                                                         const TvDeadline& deadline = {});

// Asks the TV to make `component` its HOME activity; answers the output of the
// last command run, unjudged (callers check with home_is).
AdbResult<std::string> set_home_activity(AdbBackend& backend, const std::string& serial, const std::string& component,
                                         const TvDeadline& deadline = {});

// Whether HOME resolves to `component`, relative and full forms being equal.
AdbResult<bool> home_is(AdbBackend& backend, const std::string& serial, const std::string& component,
                        const TvDeadline& deadline = {});

}  // namespace qelvo
