// Identity of the TV app that the installer puts on every TV. Every shell
// command that names the app is built from these (tv/shell_commands.hpp).
#pragma once

#include <string_view>

#include "util/joined_text.hpp"

namespace qelvo {

namespace tv_app_detail {
inline constexpr std::string_view kSlash = "/";
inline constexpr std::string_view kMainActivityClass = ".app.MainActivity";
inline constexpr std::string_view kAdminReceiverClass = ".app.device.IptvDeviceAdminReceiver";
}  // namespace tv_app_detail

inline constexpr std::string_view kTvAppPackage = "dev.korumex.iptv";
// "<package>/<package>.app.MainActivity"
inline constexpr std::string_view kTvAppHomeActivity =
    joined_text<kTvAppPackage, tv_app_detail::kSlash, kTvAppPackage, tv_app_detail::kMainActivityClass>;
// "<package>/<package>.app.device.IptvDeviceAdminReceiver"
inline constexpr std::string_view kTvAppAdminReceiver =
    joined_text<kTvAppPackage, tv_app_detail::kSlash, kTvAppPackage, tv_app_detail::kAdminReceiverClass>;

}  // namespace qelvo
