// Facts gathered from a TV before provisioning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qelvo {

struct PrecheckResult {
  bool already_owner = false;                        // alreadyOwner: the TV app is device owner
  std::optional<std::string> other_owner;            // otherOwner: owner component of another app
  std::uint32_t accounts = 0;                        // accounts on the TV
  std::uint32_t extra_users = 0;                     // extraUsers: users beyond the first
  std::optional<std::string> app_installed_version;  // appInstalledVersion: versionName of the TV app
  bool operator==(const PrecheckResult&) const = default;
};

}  // namespace qelvo
