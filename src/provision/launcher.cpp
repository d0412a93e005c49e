#include "provision/launcher.hpp"

#include "provision/launcher_records.hpp"
#include "tv/parsers.hpp"
#include "tv/tv_app.hpp"
#include "util/text.hpp"

namespace qelvo {
namespace fs = std::filesystem;

namespace {

// Above this sdk level the HOME role decides the home launcher.
constexpr std::uint32_t kLastSdkWithoutHomeRole = 28;

std::string command(std::string_view head, std::string_view tail) {
  std::string out(head);
  out += tail;
  return out;
}

// Shorthand for "run one step; an adb error ends the action with its outcome".
#define QELVO_TRY_ADB(var, expr)                                       \
  auto var = (expr);                                                   \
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

std::string_view component_package(std::string_view component) {
  return component.substr(0, component.find('/'));
}

bool belongs_to_tv_app(std::string_view component) { return component_package(component) == kTvAppPackage; }

std::string device_record_key(AdbBackend& backend, const std::string& serial) {
  auto prop = backend.get_prop(serial, "ro.serialno");
  if (prop && !prop->empty()) return *prop;
  return serial;
}

AdbResult<HomeStatus> read_home_status(AdbBackend& backend, const std::string& serial, const fs::path& records) {
  auto resolved = backend.shell(serial, std::string(kResolveHomeCommand));
  if (!resolved) return std::unexpected(resolved.error());
  HomeStatus status;
  status.current = parse_resolved_home(*resolved);
  status.is_ours = status.current && belongs_to_tv_app(*status.current);
  auto owner = our_app_is_device_owner(backend, serial);
  if (!owner) return std::unexpected(owner.error());
  status.device_owner = *owner;
  if (auto record = find_launcher_record(records, device_record_key(backend, serial))) {
    status.recorded = std::move(record->previous);
  }
  return status;
}

AdbResult<std::vector<std::string>> list_home_activities(AdbBackend& backend, const std::string& serial) {
  auto out = backend.shell(serial, std::string(kQueryHomeCommand));
  if (!out) return std::unexpected(out.error());
  std::vector<std::string> found;
  LineReader lines(*out);
  while (auto component = next_home_activity(lines)) found.push_back(std::move(*component));
  return found;
}

AdbResult<std::string> set_home_activity(AdbBackend& backend, const std::string& serial,
                                         const std::string& component) {
  if (!is_valid_component(component)) return std::unexpected(AdbError::io("invalid component"));
  auto set = backend.shell(serial, command(kSetHomeCommand, component));
  if (!set) return set;
  if (set->find("Success") != std::string::npos) return set;
  auto sdk_text = backend.get_prop(serial, "ro.build.version.sdk");
  if (!sdk_text) return std::unexpected(sdk_text.error());
  auto sdk = parse_unsigned<std::uint32_t>(trim(*sdk_text));
  if (!sdk || *sdk <= kLastSdkWithoutHomeRole) return set;
  return backend.shell(serial, command(kHomeRoleCommand, component_package(component)));
}

AdbResult<bool> home_is(AdbBackend& backend, const std::string& serial, const std::string& component) {
  auto out = backend.shell(serial, std::string(kResolveHomeCommand));
  if (!out) return std::unexpected(out.error());
  auto resolved = parse_resolved_home(*out);
  return resolved && expand_component(*resolved) == expand_component(component);
}

std::optional<ActionOutcome> launch_failure(const std::string& serial, std::string_view output) {
  if (output.find("Error") == std::string_view::npos && output.find("Exception") == std::string_view::npos)
    return std::nullopt;
  return set_outcome_detail(outcome_fail(serial, "launch_failed"), output);
}

// The first listed HOME component that is not the TV app's.
static AdbResult<std::optional<std::string>> first_other_launcher(AdbBackend& backend, const std::string& serial) {
  auto listed = list_home_activities(backend, serial);
  if (!listed) return std::unexpected(listed.error());
  for (auto& c : *listed) {
    if (!belongs_to_tv_app(c)) return std::optional<std::string>(std::move(c));
  }
  return std::optional<std::string>{};
}

ActionOutcome launcher_on(AdbBackend& backend, const std::string& serial, const fs::path& records) {
  QELVO_TRY_ADB(package, backend.shell(serial, std::string(kTvAppPackageCommand)));
  if (!parse_installed_package(*package)) return outcome_fail(serial, "not_installed");
  const std::string key = device_record_key(backend, serial);
  QELVO_TRY_ADB(status, read_home_status(backend, serial, records));

  std::optional<std::string> remember;
  if (status->current && !status->is_ours) {
    remember = status->current;
  } else if (!status->recorded) {
    QELVO_TRY_ADB(other, first_other_launcher(backend, serial));
    remember = std::move(*other);
  }
  if (remember) {
    if (auto stored = store_launcher_record(records, key, *remember); !stored)
      return records_failure(serial, stored.error());
  }

  const std::string home(kTvAppHomeActivity);
  QELVO_TRY_ADB(set, set_home_activity(backend, serial, home));
  QELVO_TRY_ADB(stopped, backend.shell(serial, std::string(kStopTvAppCommand)));
  QELVO_TRY_ADB(started, backend.shell(serial, std::string(kStartTvAppHomeCommand)));
  if (auto failed = launch_failure(serial, *started)) return std::move(*failed);
  QELVO_TRY_ADB(shown, home_is(backend, serial, home));
  if (*shown) return outcome_ok(serial);
  return set_outcome_detail(outcome_warn(serial, "home_not_set"), *set);
}

ActionOutcome launcher_off(AdbBackend& backend, const std::string& serial, const fs::path& records) {
  const std::string key = device_record_key(backend, serial);
  QELVO_TRY_ADB(status, read_home_status(backend, serial, records));
  if (status->device_owner) return outcome_fail(serial, "device_owner_pins_home");

  std::optional<std::string> target = status->recorded;
  if (!target) {
    QELVO_TRY_ADB(other, first_other_launcher(backend, serial));
    target = std::move(*other);
  }
  if (!target) return outcome_fail(serial, "no_previous_launcher");

  QELVO_TRY_ADB(set, set_home_activity(backend, serial, *target));
  QELVO_TRY_ADB(started, backend.shell(serial, std::string(kStartHomeCommand)));
  QELVO_TRY_ADB(restored, home_is(backend, serial, *target));
  if (!*restored) return set_outcome_detail(outcome_fail(serial, "restore_failed"), *set);
  if (auto removed = remove_launcher_record(records, key); !removed) return records_failure(serial, removed.error());
  return outcome_ok(serial);
}

#undef QELVO_TRY_ADB

}  // namespace qelvo
