#include "provision/overview.hpp"

#include "tv/readers.hpp"

namespace qelvo {

AdbResult<DeviceOverview> read_device_overview(AdbBackend& backend, const std::string& serial,
                                               const std::filesystem::path& records, const TvDeadline& deadline) {
  auto info = read_tv_props(backend, serial, deadline);
  if (!info) return std::unexpected(std::move(info.error()));
  DeviceOverview overview;
  overview.name = read_device_name(backend, serial, info->model, deadline);
  overview.ip = read_device_ipv4(backend, serial, deadline);
  overview.info = std::move(*info);
  auto package = read_tv_app_package(backend, serial, deadline);
  if (!package) return std::unexpected(std::move(package.error()));
  overview.installed = std::move(*package);
  auto home = read_home_status(backend, serial, records, deadline);
  if (!home) return std::unexpected(std::move(home.error()));
  overview.launcher = std::move(*home);
  return overview;
}

}  // namespace qelvo
