// Identity of the TV app that the installer puts on every TV.
#pragma once

#include <string_view>

namespace qelvo {

inline constexpr std::string_view kTvAppPackage = "dev.korumex.iptv";
inline constexpr std::string_view kTvAppHomeActivity = "dev.korumex.iptv/dev.korumex.iptv.app.MainActivity";
inline constexpr std::string_view kTvAppAdminReceiver =
    "dev.korumex.iptv/dev.korumex.iptv.app.device.IptvDeviceAdminReceiver";

}  // namespace qelvo
