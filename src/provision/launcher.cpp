#include "provision/launcher.hpp"

#include "provision/launcher_records.hpp"
#include "tv/parsers.hpp"
#include "tv/readers.hpp"
#include "tv/shell_commands.hpp"
#include "tv/tv_app.hpp"
#include "tv/tv_shell.hpp"
#include "util/text.hpp"

namespace qelvo {
namespace fs = std::filesystem;

namespace {

// Shorthand for "run one step; an adb error ends the action with its outcome".
#define QELVO_TRY_ADB(var, expr) \
  auto var = (expr);             \
  if (!var) return outcome_from_adb_error(serial, var.error())

ActionOutcome records_failure(const std::string& serial, const std::string& text) {
  return outcome_from_adb_error(serial, AdbError::io(text));
}

}  // namespace

Json serialize_home_status(const HomeStatus& s) {
  return Json{{"current", s.current ? Json(*s.current) : Json(nullptr)},
              {"isOurs", s.is_ours},
              {"recorded", s.recorded ? Json(*s.recorded) : Json(nullptr)},
              {"deviceOwner", s.device_owner}};
}

std::string_view component_package(std::string_view component) { return component.substr(0, component.find('/')); }

bool belongs_to_tv_app(std::string_view component) { return component_package(component) == kTvAppPackage; }

std::string device_record_key(AdbBackend& backend, const std::string& serial, const TvDeadline& deadline) {
  auto prop = tv_shell(backend, serial, kSerialNumberCommand, kTvCommandTimeout, deadline);
  if (!prop) return serial;
  auto key = tv_text(trim(*prop));
  return key.empty() ? serial : key;
}

AdbResult<HomeStatus> read_home_status(AdbBackend& backend, const std::string& serial, const fs::path& records,
                                       const TvDeadline& deadline) {
  auto resolved = read_resolved_home(backend, serial, deadline);
  if (!resolved) return std::unexpected(resolved.error());
  HomeStatus status;
  status.current = std::move(*resolved);
  status.is_ours = status.current && belongs_to_tv_app(*status.current);
  auto owner = our_app_is_device_owner(backend, serial, deadline);
  if (!owner) return std::unexpected(owner.error());
  status.device_owner = *owner;
  if (auto record = find_launcher_record(records, device_record_key(backend, serial, deadline))) {
    status.recorded = std::move(record->previous);
  }
  return status;
}

std::optional<ActionOutcome> launch_failure(const std::string& serial, std::string_view output) {
  if (!start_failed(output)) return std::nullopt;
  return set_outcome_detail(outcome_fail(serial, "launch_failed"), output);
}

// The first listed HOME component that is not the TV app's.
static AdbResult<std::optional<std::string>> first_other_launcher(AdbBackend& backend, const std::string& serial,
                                                                  const TvDeadline& deadline) {
  auto listed = list_home_activities(backend, serial, deadline);
  if (!listed) return std::unexpected(listed.error());
  for (auto& c : *listed) {
    if (!belongs_to_tv_app(c)) return std::optional<std::string>(std::move(c));
  }
  return std::optional<std::string>{};
}

ActionOutcome launcher_on(AdbBackend& backend, const std::string& serial, const fs::path& records,
                          const TvDeadline& deadline) {
  QELVO_TRY_ADB(package, read_tv_app_package(backend, serial, deadline));
  if (!*package) return outcome_fail(serial, "not_installed");
  const std::string key = device_record_key(backend, serial, deadline);
  QELVO_TRY_ADB(status, read_home_status(backend, serial, records, deadline));

  std::optional<std::string> remember;
  if (status->current && !status->is_ours) {
    remember = status->current;
  } else if (!status->recorded) {
    QELVO_TRY_ADB(other, first_other_launcher(backend, serial, deadline));
    remember = std::move(*other);
  }
  if (remember) {
    if (auto stored = store_launcher_record(records, key, *remember); !stored)
      return records_failure(serial, stored.error());
  }

  const std::string home(kTvAppHomeActivity);
  QELVO_TRY_ADB(set, set_home_activity(backend, serial, home, deadline));
  QELVO_TRY_ADB(stopped, tv_shell(backend, serial, kStopTvAppCommand, kTvCommandTimeout, deadline));
  QELVO_TRY_ADB(started, tv_shell(backend, serial, kStartTvAppHomeCommand, kTvCommandTimeout, deadline));
  if (auto failed = launch_failure(serial, *started)) return std::move(*failed);
  QELVO_TRY_ADB(shown, home_is(backend, serial, home, deadline));
  if (*shown) return outcome_ok(serial);
  return set_outcome_detail(outcome_warn(serial, "home_not_set"), *set);
}

ActionOutcome launcher_off(AdbBackend& backend, const std::string& serial, const fs::path& records,
                           const TvDeadline& deadline) {
  const std::string key = device_record_key(backend, serial, deadline);
  QELVO_TRY_ADB(status, read_home_status(backend, serial, records, deadline));
  if (status->device_owner) return outcome_fail(serial, "device_owner_pins_home");

  std::optional<std::string> target = status->recorded;
  if (!target) {
    QELVO_TRY_ADB(other, first_other_launcher(backend, serial, deadline));
    target = std::move(*other);
  }
  if (!target) return outcome_fail(serial, "no_previous_launcher");

  QELVO_TRY_ADB(set, set_home_activity(backend, serial, *target, deadline));
  QELVO_TRY_ADB(started, tv_shell(backend, serial, kStartHomeCommand, kTvCommandTimeout, deadline));
  QELVO_TRY_ADB(restored, home_is(backend, serial, *target, deadline));
  if (!*restored) return set_outcome_detail(outcome_fail(serial, "restore_failed"), *set);
  if (auto removed = remove_launcher_record(records, key); !removed) return records_failure(serial, removed.error());
  return outcome_ok(serial);
}

#undef QELVO_TRY_ADB

}  // namespace qelvo
