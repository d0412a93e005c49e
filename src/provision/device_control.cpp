#include "provision/device_control.hpp"

#include "tv/parsers.hpp"
#include "tv/shell_commands.hpp"
#include "tv/tv_shell.hpp"
#include "util/text.hpp"

namespace qelvo {

ActionOutcome device_control_action(AdbBackend& backend, const std::string& serial, DeviceAction action) {
  if (action == DeviceAction::Reboot) {
    auto done = backend.reboot(serial);
    if (!done) return outcome_from_adb_error(serial, done.error());
    return outcome_ok(serial);
  }
  std::string_view command = action == DeviceAction::OpenApp     ? kOpenTvAppCommand
                             : action == DeviceAction::ForceStop ? kStopTvAppCommand
                                                                 : kTrimCachesCommand;
  auto timeout = action == DeviceAction::ClearCache ? kTrimCachesTimeout : kTvCommandTimeout;
  auto out = tv_shell(backend, serial, command, timeout);
  if (!out) return outcome_from_adb_error(serial, out.error());
  if (action == DeviceAction::OpenApp) {
    if (start_failed(*out)) return set_outcome_detail(outcome_fail(serial, "launch_failed"), *out);
    return outcome_ok(serial);
  }
  if (trim(*out).empty()) return outcome_ok(serial);
  return set_outcome_detail(outcome_warn(serial, "unknown"), *out);
}

}  // namespace qelvo
