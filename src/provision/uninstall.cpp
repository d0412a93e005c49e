#include "provision/uninstall.hpp"

#include <array>
#include <utility>

#include "provision/launcher.hpp"
#include "provision/launcher_records.hpp"
#include "tv/parsers.hpp"
#include "tv/tv_app.hpp"
#include "util/text.hpp"

namespace qelvo {

namespace {

// Searched in this order; the first one found decides.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kRemovalMarkers = {{
    {"DELETE_FAILED_DEVICE_POLICY_MANAGER", "device_owner_locked"},
    {"DELETE_FAILED_INTERNAL_ERROR", "not_installed"},
    {"Unknown package", "not_installed"},
    {"not installed", "not_installed"},
}};

// Asks the TV app to give up device ownership, then Android itself; answers
// whether it is still the owner afterwards.
AdbResult<bool> release_device_owner(AdbBackend& backend, const std::string& serial) {
  auto owner = our_app_is_device_owner(backend, serial);
  if (!owner || !*owner) return owner;
  if (auto sent = backend.shell(serial, std::string(kClearOwnerBroadcastCommand)); !sent)
    return std::unexpected(sent.error());
  owner = our_app_is_device_owner(backend, serial);
  if (!owner) return owner;
  if (*owner) {
    if (auto removed = backend.shell(serial, std::string(kRemoveAdminCommand)); !removed)
      return std::unexpected(removed.error());
  }
  return our_app_is_device_owner(backend, serial);
}

}  // namespace

std::string_view uninstall_failure_code(std::string_view output) {
  for (const auto& [marker, code] : kRemovalMarkers) {
    if (output.find(marker) != std::string_view::npos) return code;
  }
  return "uninstall_failed";
}

bool has_success_line(std::string_view output) {
  LineReader lines(output);
  while (auto line = lines.next()) {
    if (trim(*line) == "Success") return true;
  }
  return false;
}

ActionOutcome uninstall_action(AdbBackend& backend, const std::string& serial, const std::filesystem::path& records) {
  auto still_owner = release_device_owner(backend, serial);
  if (!still_owner) return outcome_from_adb_error(serial, still_owner.error());
  if (*still_owner) return outcome_fail(serial, "device_owner_locked");

  const std::string key = device_record_key(backend, serial);
  auto removal = backend.uninstall_package(serial, std::string(kTvAppPackage));
  if (!removal) return outcome_from_adb_error(serial, removal.error());
  if (!has_success_line(*removal)) {
    return set_outcome_detail(outcome_fail(serial, std::string(uninstall_failure_code(*removal))), *removal);
  }
  // The app is gone; giving the launcher back is best effort and never changes the answer.
  if (auto record = find_launcher_record(records, key)) {
    if (set_home_activity(backend, serial, record->previous)) (void)remove_launcher_record(records, key);
  }
  return outcome_ok(serial);
}

}  // namespace qelvo
