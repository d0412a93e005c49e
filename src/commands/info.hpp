#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/reply.hpp"
#include "net/lan_interface.hpp"

namespace qelvo {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string rest;  // pre-release and build parts, with their leading '-' or '+'
};
std::optional<SemVer> parse_semver(std::string_view text);

// {"versionName","versionCode"}
Json version_answer(std::string_view version_text);
// {"ip","interface","range"}, all null without an interface.
Json network_answer(const std::optional<LanInterface>& lan);

}  // namespace qelvo
