#include "provision/overview.hpp"

#include "tv/readers.hpp"

namespace qelvo {

AdbResult<DeviceOverview> read_device_overview(AdbBackend& backend, const std::string& serial,
                                               const std::filesystem::path& records) {
  auto info = backend.read_device_info(serial);
  if (!info) return std::unexpected(std::move(info.error()));
  DeviceOverview overview;
  overview.name = read_device_name(backend, serial, info->model);
  overview.ip = read_device_ipv4(backend, serial);
  overview.info = std::move(*info);
  auto package = read_tv_app_package(backend, serial);
  if (!package) return std::unexpected(std::move(package.error()));
  overview.installed = std::move(*package);
  auto home = read_home_status(backend, serial, records);
  if (!home) return std::unexpected(std::move(home.error()));
  overview.launcher = std::move(*home);
  return overview;
}

}  // namespace qelvo
