// Readers of what a TV's shell commands print. Pure, apart from
// our_app_is_device_owner, which runs its one command; none of them fails:
// text they do not recognise gives none, zero or false.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/backend.hpp"
#include "tv/precheck_result.hpp"
#include "tv/shell_commands.hpp"
#include "tv/tv_shell.hpp"
#include "util/text.hpp"

namespace qelvo {

// Most bytes a text read from a TV keeps.
inline constexpr std::size_t kTvTextMaxBytes = 4096;
// A text read from a TV, fit to be shown: sanitize_display_text cut to kTvTextMaxBytes.
inline std::string tv_text(std::string_view raw) { return sanitize_display_text(raw, kTvTextMaxBytes); }

// The TV app as the package manager reports it.
struct InstalledPackage {
  std::optional<std::string> version_name;
  std::uint64_t version_code = 0;
  bool operator==(const InstalledPackage&) const = default;
};

// The device-owner component of "dpm list-owners" output.
std::optional<std::string> parse_device_owner(std::string_view owners);

// Runs "dpm list-owners": whether the owner's package is the TV app.
AdbResult<bool> our_app_is_device_owner(AdbBackend& backend, const std::string& serial,
                                        const TvDeadline& deadline = {});

// The TV app's section of the filtered "dumpsys package" output; none when not installed.
std::optional<InstalledPackage> parse_installed_package(std::string_view dumpsys);

// The default HOME component of the resolve-activity output.
std::optional<std::string> parse_resolved_home(std::string_view resolve);

// "pkg/.Cls" becomes "pkg/pkg.Cls"; anything else is returned unchanged.
std::string expand_component(std::string_view component);

bool is_valid_package_name(std::string_view package);
// A package name, "/", a class name; at most kTvTextMaxBytes bytes.
bool is_valid_component(std::string_view component);

// The next HOME component of the query-activities output, in output order.
std::optional<std::string> next_home_activity(LineReader& lines);

// Combines the outputs of the four precheck commands, in this order.
PrecheckResult parse_precheck(std::string_view owners, std::string_view users, std::string_view accounts,
                              std::string_view package);

// Some line of the output, trimmed, is exactly "Success".
bool has_success_line(std::string_view output);

// The failure code of a removal output without a "Success" line.
std::string_view uninstall_failure_code(std::string_view output);

// An "am start" whose output mentions "Error" or "Exception" failed.
bool start_failed(std::string_view output);

// The reason "dpm set-device-owner" refused, none when it succeeded:
// "accounts_present", "users_present", "other_owner", "already_provisioned" or "unknown".
std::optional<std::string_view> set_device_owner_refusal(std::string_view output);

// The last non-empty line of the resolve-activity output names a component of the TV app.
bool home_resolves_to_tv_app(std::string_view resolve);

}  // namespace qelvo
