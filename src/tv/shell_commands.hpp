// Every shell command text the installer sends to a TV. The ones that name
// the TV app are joined from its identity (tv/tv_app.hpp).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tv/tv_app.hpp"
#include "util/joined_text.hpp"

namespace qelvo {

namespace tv_command_detail {
inline constexpr std::string_view kDumpsysPackage = "dumpsys package ";
inline constexpr std::string_view kPackageFilter = " | grep -E 'Package [[]|versionCode=|versionName=|enabled='";
inline constexpr std::string_view kForceStop = "am force-stop ";
inline constexpr std::string_view kStartHome =
    "am start -W -a android.intent.action.MAIN -c android.intent.category.HOME";
inline constexpr std::string_view kStartHomeOf = " -n ";
inline constexpr std::string_view kStartMain = "am start -W -a android.intent.action.MAIN -n ";
inline constexpr std::string_view kSetDeviceOwner = "dpm set-device-owner ";
inline constexpr std::string_view kGrant = "pm grant ";
inline constexpr std::string_view kWriteSecureSettings = " android.permission.WRITE_SECURE_SETTINGS";
inline constexpr std::string_view kBroadcast = "am broadcast -a ";
inline constexpr std::string_view kClearOwnerAction = ".debug.CLEAR_DEVICE_OWNER -n ";
inline constexpr std::string_view kClearOwnerReceiver = "/.app.device.DebugClearDeviceOwnerReceiver";
inline constexpr std::string_view kRemoveAdmin = "dpm remove-active-admin ";
inline constexpr std::string_view kActivationCodeExtra = " --es iptv.activation_code ";
inline constexpr std::string_view kInstallIdExtra = " --es iptv.install_id ";
inline constexpr std::string_view kNetClass = "cat /sys/class/net/";
inline constexpr std::string_view kWlan0 = "wlan0";
inline constexpr std::string_view kEth0 = "eth0";
inline constexpr std::string_view kAddressFile = "/address";
}  // namespace tv_command_detail

// The four precheck commands, filtered on the TV to the lines the readers take.
inline constexpr std::string_view kListOwnersCommand = "dpm list-owners";
inline constexpr std::string_view kListUsersCommand = "pm list users";
inline constexpr std::string_view kAccountsCommand =
    "dumpsys account | grep -E 'Accounts:|Account [{]' | sed -e 's/{.*/{/'";
inline constexpr std::string_view kTvAppPackageCommand =
    joined_text<tv_command_detail::kDumpsysPackage, kTvAppPackage, tv_command_detail::kPackageFilter>;

// The survey reads the account dump and the package record unfiltered.
inline constexpr std::string_view kAccountsUnfilteredCommand = "dumpsys account";
inline constexpr std::string_view kTvAppPackageUnfilteredCommand =
    joined_text<tv_command_detail::kDumpsysPackage, kTvAppPackage>;

// The HOME activity: the resolved default and every candidate.
inline constexpr std::string_view kResolveHomeCommand =
    "cmd package resolve-activity --brief -a android.intent.action.MAIN -c android.intent.category.HOME";
inline constexpr std::string_view kQueryHomeCommand =
    "cmd package query-activities --brief -a android.intent.action.MAIN -c android.intent.category.HOME";
// Followed by a component, or by a package.
inline constexpr std::string_view kSetHomeCommand = "cmd package set-home-activity ";
inline constexpr std::string_view kHomeRoleCommand = "cmd role add-role-holder android.app.role.HOME ";
inline std::string set_home_command(std::string_view component) {
  return std::string(kSetHomeCommand).append(component);
}
inline std::string home_role_command(std::string_view package) { return std::string(kHomeRoleCommand).append(package); }

// Provisioning: device owner, the permission, the start as HOME activity
// (the launch may append its extras).
inline constexpr std::string_view kSetDeviceOwnerCommand =
    joined_text<tv_command_detail::kSetDeviceOwner, kTvAppAdminReceiver>;
inline constexpr std::string_view kGrantSecureSettingsCommand =
    joined_text<tv_command_detail::kGrant, kTvAppPackage, tv_command_detail::kWriteSecureSettings>;
inline constexpr std::string_view kStopTvAppCommand = joined_text<tv_command_detail::kForceStop, kTvAppPackage>;
inline constexpr std::string_view kStartHomeCommand = tv_command_detail::kStartHome;
inline constexpr std::string_view kStartTvAppHomeCommand =
    joined_text<tv_command_detail::kStartHome, tv_command_detail::kStartHomeOf, kTvAppHomeActivity>;
// The start as HOME activity carrying the activation code and the install id;
// the caller has checked both values.
inline std::string start_tv_app_home_with_extras_command(std::string_view activation_code,
                                                         std::string_view install_id) {
  std::string command(kStartTvAppHomeCommand);
  command.append(tv_command_detail::kActivationCodeExtra).append(activation_code);
  command.append(tv_command_detail::kInstallIdExtra).append(install_id);
  return command;
}
// Opening the app as an ordinary activity (device control).
inline constexpr std::string_view kOpenTvAppCommand = joined_text<tv_command_detail::kStartMain, kTvAppHomeActivity>;

// Removal: the app's debug receiver gives up device ownership, else the admin is removed.
inline constexpr std::string_view kClearOwnerBroadcastCommand =
    joined_text<tv_command_detail::kBroadcast, kTvAppPackage, tv_command_detail::kClearOwnerAction, kTvAppPackage,
                tv_command_detail::kClearOwnerReceiver>;
inline constexpr std::string_view kRemoveAdminCommand =
    joined_text<tv_command_detail::kRemoveAdmin, kTvAppAdminReceiver>;

// Device facts and control.
// Followed by a property name.
inline constexpr std::string_view kGetPropCommand = "getprop ";
inline std::string get_prop_command(std::string_view name) { return std::string(kGetPropCommand).append(name); }
inline constexpr std::string_view kSerialNumberCommand = "getprop ro.serialno";
inline constexpr std::string_view kDataStorageCommand = "df -k /data";
inline constexpr std::string_view kDeviceNameCommand = "settings get global device_name";
inline constexpr std::string_view kIpAddrCommand = "ip -o -4 addr show";
// The MAC address of wlan0, then of eth0.
inline constexpr std::array<std::string_view, 2> kMacAddressCommands = {
    joined_text<tv_command_detail::kNetClass, tv_command_detail::kWlan0, tv_command_detail::kAddressFile>,
    joined_text<tv_command_detail::kNetClass, tv_command_detail::kEth0, tv_command_detail::kAddressFile>};
inline constexpr std::string_view kTrimCachesCommand = "pm trim-caches 999G";
// Remote input: followed by the key code, or by the quoted text.
inline constexpr std::string_view kKeyEventCommand = "input keyevent ";
inline constexpr std::string_view kInputTextCommand = "input text ";
inline std::string key_event_command(std::string_view keycode) { return std::string(kKeyEventCommand).append(keycode); }
// Spaces become "%s", the whole is put in single quotes; the text is checked
// beforehand to hold no quote, backslash or backtick.
inline std::string quote_remote_text(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == ' ') {
      quoted += "%s";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}
inline std::string input_text_command(std::string_view text) {
  return std::string(kInputTextCommand).append(quote_remote_text(text));
}

}  // namespace qelvo
