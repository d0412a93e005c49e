#include "provision/uninstall.hpp"

#include "provision/launcher.hpp"
#include "provision/launcher_records.hpp"
#include "tv/parsers.hpp"
#include "tv/shell_commands.hpp"
#include "tv/tv_app.hpp"
#include "tv/tv_shell.hpp"

namespace qelvo {

namespace {

// Asks the TV app to give up device ownership, then Android itself; answers
// whether it is still the owner afterwards.
AdbResult<bool> release_device_owner(AdbBackend& backend, const std::string& serial, const TvDeadline& deadline) {
  auto owner = our_app_is_device_owner(backend, serial, deadline);
  if (!owner || !*owner) return owner;
  if (auto sent = tv_shell(backend, serial, kClearOwnerBroadcastCommand, kTvCommandTimeout, deadline); !sent)
    return std::unexpected(sent.error());
  owner = our_app_is_device_owner(backend, serial, deadline);
  if (!owner) return owner;
  if (*owner) {
    if (auto removed = tv_shell(backend, serial, kRemoveAdminCommand, kTvCommandTimeout, deadline); !removed)
      return std::unexpected(removed.error());
  }
  return our_app_is_device_owner(backend, serial, deadline);
}

}  // namespace

ActionOutcome uninstall_action(AdbBackend& backend, const std::string& serial, const std::filesystem::path& records,
                               const TvDeadline& deadline) {
  auto still_owner = release_device_owner(backend, serial, deadline);
  if (!still_owner) return outcome_from_adb_error(serial, still_owner.error());
  if (*still_owner) return outcome_fail(serial, "device_owner_locked");

  const std::string key = device_record_key(backend, serial, deadline);
  if (deadline.passed()) return outcome_from_adb_error(serial, deadline.expired("uninstall"));
  auto removal = backend.uninstall_package(serial, std::string(kTvAppPackage), deadline.left());
  if (!removal) return outcome_from_adb_error(serial, removal.error());
  if (!has_success_line(*removal)) {
    return set_outcome_detail(outcome_fail(serial, std::string(uninstall_failure_code(*removal))), *removal);
  }
  // The app is gone; giving the launcher back is best effort and never changes the answer.
  if (auto record = find_launcher_record(records, key)) {
    if (set_home_activity(backend, serial, record->previous, deadline)) (void)remove_launcher_record(records, key);
  }
  return outcome_ok(serial);
}

}  // namespace qelvo
