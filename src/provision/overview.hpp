// The workspace's summary of one TV: who it is, the TV app on it and its home launcher.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "device/backend.hpp"
#include "provision/launcher.hpp"
#include "tv/parsers.hpp"

namespace qelvo {

struct DeviceOverview {
  DeviceInfo info;
  std::string name;
  std::optional<std::string> ip;
  std::optional<InstalledPackage> installed;  // none when the TV app is not installed
  HomeStatus launcher;
};

// read_device_info, the name (the model as fallback), the address, the TV
// app's package record, then the home status. The properties, the package
// record and the home status must be read; the name and the address fall back,
// also once the deadline has passed. Blocking.
AdbResult<DeviceOverview> read_device_overview(AdbBackend& backend, const std::string& serial,
                                               const std::filesystem::path& records, const TvDeadline& deadline = {});

}  // namespace qelvo
