// The compiled-in application configuration.
#pragma once

#include <array>
#include <string_view>

namespace qelvo::config {

inline constexpr std::string_view product_name = "Qelvo Installer";
inline constexpr std::string_view version = "0.1.6";
inline constexpr std::string_view identifier = "dev.korumex.qelvoinstaller";
inline constexpr std::string_view package_name = "qelvo-installer";
inline constexpr std::string_view description =
    "Qelvo Installer: provisions hotel Android TVs with the Pallomo+ launcher";

inline constexpr std::string_view window_label = "main";
inline constexpr int window_width = 1100;
inline constexpr int window_height = 760;
inline constexpr int window_min_width = 360;
inline constexpr int window_min_height = 600;

// The page's own origin: assets are served from this secure custom scheme.
inline constexpr std::string_view asset_scheme = "qelvo";
inline constexpr std::string_view app_origin = "qelvo://app";

// Content security policy of the page. The command bridge is a script
// message channel, not a URL, so connect-src needs no channel source.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; connect-src 'self' https:; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:";

// The two event commands granted beside the 33 application commands.
inline constexpr std::array<std::string_view, 2> event_commands = {"plugin:event|listen", "plugin:event|unlisten"};

}  // namespace qelvo::config
