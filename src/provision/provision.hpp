// The seven-step provisioning of one TV: the TV app installed at the release's
// version, made device owner, granted WRITE_SECURE_SETTINGS, started as the home
// activity with its activation code and install id, and confirmed as the
// resolved home launcher.
//
// provision_device is blocking and never fails: every device problem becomes
// the status of a step, and the run always yields a ProvisionOutcome.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/backend.hpp"
#include "provision/outcome.hpp"
#include "util/json.hpp"

namespace qelvo {

enum class ProvisionStep : std::uint8_t { Props = 0, Precheck, Install, DeviceOwner, Grant, Launch, Verify };
inline constexpr std::array<ProvisionStep, 7> kProvisionSteps = {
    ProvisionStep::Props, ProvisionStep::Precheck, ProvisionStep::Install, ProvisionStep::DeviceOwner,
    ProvisionStep::Grant, ProvisionStep::Launch,   ProvisionStep::Verify};
// "props", "precheck", "install", "device_owner", "grant", "launch", "verify"
std::string_view provision_step_word(ProvisionStep step);

// Most characters a step detail made of device output keeps.
inline constexpr std::size_t kStepDetailMaxChars = 500;

struct StepResult {
  ProvisionStep id = ProvisionStep::Props;
  OutcomeStatus status = OutcomeStatus::Ok;
  std::optional<std::string> code;
  std::optional<std::string> detail;
  std::uint64_t duration_ms = 0;
  std::optional<std::string> command;         // label of the step's last announced adb command
  std::optional<std::uint64_t> timeout_secs;  // only after an adb time-out
};

// {"id","status"[,"code"][,"detail"],"duration_ms"[,"command"][,"timeout_secs"]}
Json serialize_step_result(const StepResult& step);

// Builds a result and measures duration_ms (whole milliseconds) from `start`.
StepResult make_step_result(ProvisionStep step, std::chrono::steady_clock::time_point start, OutcomeStatus status,
                            std::optional<std::string> code, std::optional<std::string> detail,
                            std::optional<std::string> command, std::optional<std::uint64_t> timeout_secs);

// One TV to provision, as the page sends it.
struct ProvisionJob {
  std::string serial;
  std::string room_id;      // carried, not used here
  std::string room_number;  // carried, not used here
  std::filesystem::path apk_path;
  std::optional<std::string> activation_code;
  std::optional<std::string> install_id;
  std::optional<std::uint64_t> apk_version_code;
  std::filesystem::path apk_named_as;  // the cache file apk_path was copied from, named in the details
};

struct ProvisionOutcome {
  std::string serial;
  std::optional<DeviceInfo> props;  // only when the props step succeeded
  std::vector<StepResult> steps;    // one per step, in step order
  bool ok = false;                  // no step failed
};

// {"serial","props"(null when absent),"steps":[...],"ok"}
Json serialize_provision_outcome(const ProvisionOutcome& outcome);

// Called once per step (skipped steps included), after its result is built.
using StepCallback = std::function<void(const std::string& serial, const StepResult& step)>;
// Called before each announced adb command with its label.
using ProgressCallback = std::function<void(const std::string& serial, ProvisionStep step, std::string_view label)>;

// The launch extras are sent only when both values pass these rules.
bool valid_activation_code(std::string_view code);
bool valid_install_id(std::string_view id);

// Every occurrence of `code` in `text` replaced by "******" (an empty code hides nothing).
std::string mask_activation_code(std::string_view text, std::string_view code);

// Runs the seven steps on one TV. Both callbacks are called on the calling
// thread and must be safe to call from several runs at once. The activation
// code appears in no detail, label or error text of the outcome or the events;
// only the launch command itself carries it to the TV.
ProvisionOutcome provision_device(AdbBackend& backend, const ProvisionJob& job, const StepCallback& on_step,
                                  const ProgressCallback& on_progress);

}  // namespace qelvo
