// Every shell command text the installer sends to a TV. The ones that name
// the TV app are joined from its identity (tv/tv_app.hpp).
#pragma once

#include <array>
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
}  // namespace tv_command_detail

// The four precheck commands, filtered on the TV to the lines the readers take.
inline constexpr std::string_view kListOwnersCommand = "dpm list-owners";
inline constexpr std::string_view kListUsersCommand = "pm list users";
inline constexpr std::string_view kAccountsCommand =
    "dumpsys account | grep -E 'Accounts:|Account [{]' | sed -e 's/{.*/{/'";
inline constexpr std::string_view kTvAppPackageCommand =
    joined_text<tv_command_detail::kDumpsysPackage, kTvAppPackage, tv_command_detail::kPackageFilter>;
inline constexpr std::array<std::string_view, 4> kPrecheckCommands = {kListOwnersCommand, kListUsersCommand,
                                                                      kAccountsCommand, kTvAppPackageCommand};

// The survey's form of the same four: unfiltered, in the same order.
inline constexpr std::string_view kAccountsUnfilteredCommand = "dumpsys account";
inline constexpr std::string_view kTvAppPackageUnfilteredCommand =
    joined_text<tv_command_detail::kDumpsysPackage, kTvAppPackage>;
inline constexpr std::array<std::string_view, 4> kUnfilteredPrecheckCommands = {
    kListOwnersCommand, kListUsersCommand, kAccountsUnfilteredCommand, kTvAppPackageUnfilteredCommand};

// The HOME activity: the resolved default and every candidate.
inline constexpr std::string_view kResolveHomeCommand =
    "cmd package resolve-activity --brief -a android.intent.action.MAIN -c android.intent.category.HOME";
inline constexpr std::string_view kQueryHomeCommand =
    "cmd package query-activities --brief -a android.intent.action.MAIN -c android.intent.category.HOME";
// Followed by a component, or by a package.
inline constexpr std::string_view kSetHomeCommand = "cmd package set-home-activity ";
inline constexpr std::string_view kHomeRoleCommand = "cmd role add-role-holder android.app.role.HOME ";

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
// Opening the app as an ordinary activity (device control).
inline constexpr std::string_view kOpenTvAppCommand = joined_text<tv_command_detail::kStartMain, kTvAppHomeActivity>;

// Removal: the app's debug receiver gives up device ownership, else the admin is removed.
inline constexpr std::string_view kClearOwnerBroadcastCommand =
    joined_text<tv_command_detail::kBroadcast, kTvAppPackage, tv_command_detail::kClearOwnerAction, kTvAppPackage,
                tv_command_detail::kClearOwnerReceiver>;
inline constexpr std::string_view kRemoveAdminCommand =
    joined_text<tv_command_detail::kRemoveAdmin, kTvAppAdminReceiver>;

// Device facts and control.
inline constexpr std::string_view kDataStorageCommand = "df -k /data";
inline constexpr std::string_view kDeviceNameCommand = "settings get global device_name";
inline constexpr std::string_view kIpAddrCommand = "ip -o -4 addr show";
inline constexpr std::string_view kTrimCachesCommand = "pm trim-caches 999G";
// Remote input: followed by the key code, or by the quoted text.
inline constexpr std::string_view kKeyEventCommand = "input keyevent ";
inline constexpr std::string_view kInputTextCommand = "input text ";

}  // namespace qelvo
