#include "provision/provision.hpp"

#include <fmt/format.h>

#include "provision/install.hpp"
#include "tv/parsers.hpp"
#include "tv/readers.hpp"
#include "tv/shell_commands.hpp"
#include "tv/tv_shell.hpp"
#include "util/text.hpp"

namespace qelvo {

namespace {

using Clock = std::chrono::steady_clock;

// A step body's own verdict; the detail is already in its final form.
struct Judged {
  OutcomeStatus status = OutcomeStatus::Ok;
  std::optional<std::string> code;
  std::optional<std::string> detail;
};
using StepBody = AdbResult<Judged>;

struct TimeoutRule {
  OutcomeStatus status;
  bool stops;
};

TimeoutRule timeout_rule(ProvisionStep step) {
  switch (step) {
    case ProvisionStep::Props: return {OutcomeStatus::Fail, true};
    case ProvisionStep::Precheck: return {OutcomeStatus::Warn, false};
    case ProvisionStep::Install: return {OutcomeStatus::Fail, true};
    case ProvisionStep::DeviceOwner: return {OutcomeStatus::Fail, false};
    case ProvisionStep::Grant: return {OutcomeStatus::Warn, false};
    case ProvisionStep::Launch: return {OutcomeStatus::Fail, false};
    case ProvisionStep::Verify: return {OutcomeStatus::Warn, false};
  }
  return {OutcomeStatus::Fail, true};
}

class Run {
 public:
  Run(AdbBackend& backend, const ProvisionJob& job, const StepCallback& on_step, const ProgressCallback& on_progress)
      : backend_(backend), job_(job), on_step_(on_step), on_progress_(on_progress) {}

  ProvisionOutcome run() {
    ProvisionOutcome outcome;
    outcome.serial = job_.serial;
    outcome.steps.reserve(kProvisionSteps.size());
    for (auto step : kProvisionSteps) {
      auto start = Clock::now();
      StepResult result;
      if (stopped_) {
        result = make_step_result(step, start, OutcomeStatus::Skipped, {}, {}, {}, {});
      } else {
        current_ = step;
        command_.reset();
        result = finish(step, start, body(step));
      }
      on_step_(job_.serial, result);
      outcome.steps.push_back(std::move(result));
    }
    outcome.props = std::move(props_);
    outcome.ok = true;
    for (const auto& s : outcome.steps) {
      if (s.status == OutcomeStatus::Fail) outcome.ok = false;
    }
    return outcome;
  }

 private:
  AdbBackend& backend_;
  const ProvisionJob& job_;
  const StepCallback& on_step_;
  const ProgressCallback& on_progress_;
  ProvisionStep current_ = ProvisionStep::Props;
  std::optional<std::string> command_;
  PrecheckResult precheck_;
  std::optional<DeviceInfo> props_;
  bool stopped_ = false;

  void report_progress(std::string_view label) {
    command_ = std::string(label);
    on_progress_(job_.serial, current_, label);
  }

  AdbResult<std::string> shell(std::string_view label, std::string_view command) {
    report_progress(label);
    return tv_shell(backend_, job_.serial, command, kTvCommandTimeout);
  }

  // The activation code never leaves the run in a text.
  std::string masked(std::string_view text) const {
    if (!job_.activation_code) return std::string(text);
    return mask_activation_code(text, *job_.activation_code);
  }

  // Device output as a step detail: masked, trimmed, cut; empty means none.
  std::optional<std::string> output_detail(std::string_view output) const {
    auto detail = trim_and_cut(masked(output), kStepDetailMaxChars);
    if (detail.empty()) return std::nullopt;
    return detail;
  }

  StepResult finish(ProvisionStep step, Clock::time_point start, StepBody body) {
    if (body) {
      if (step == ProvisionStep::Install && body->status == OutcomeStatus::Fail) stopped_ = true;
      return make_step_result(step, start, body->status, std::move(body->code), std::move(body->detail),
                              std::move(command_), {});
    }
    const AdbError& error = body.error();
    // An adb error's text is kept whole (apart from the masking).
    std::string detail = masked(adb_error_message(error));
    std::optional<std::uint64_t> timeout_secs;
    OutcomeStatus status = OutcomeStatus::Fail;
    if (error.kind == AdbError::Kind::Timeout) {
      auto rule = timeout_rule(step);
      status = rule.status;
      if (rule.stops) stopped_ = true;
      timeout_secs = error.secs;
    } else {
      stopped_ = true;
    }
    return make_step_result(step, start, status, std::string(outcome_code_for(error)),
                            detail.empty() ? std::nullopt : std::optional<std::string>(std::move(detail)),
                            std::move(command_), timeout_secs);
  }

  StepBody body(ProvisionStep step) {
    switch (step) {
      case ProvisionStep::Props: return props();
      case ProvisionStep::Precheck: return precheck();
      case ProvisionStep::Install: return install();
      case ProvisionStep::DeviceOwner: return device_owner();
      case ProvisionStep::Grant: return grant();
      case ProvisionStep::Launch: return launch();
      case ProvisionStep::Verify: return verify();
    }
    return Judged{};
  }

  StepBody props() {
    report_progress("getprop");
    auto info = read_tv_props(backend_, job_.serial);
    if (!info) return std::unexpected(std::move(info.error()));
    auto line = masked(fmt::format("{} {} · Android {}", info->manufacturer, info->model, info->android_version));
    props_ = std::move(*info);
    return Judged{OutcomeStatus::Ok, {}, std::move(line)};
  }

  StepBody precheck() {
    auto read = read_precheck(backend_, job_.serial, [this](std::string_view label) { report_progress(label); });
    if (!read) return std::unexpected(std::move(read.error()));
    precheck_ = std::move(*read);
    if (precheck_.already_owner) return Judged{};
    if (precheck_.other_owner) return Judged{OutcomeStatus::Warn, "other_owner", {}};
    if (precheck_.accounts > 0) return Judged{OutcomeStatus::Warn, "accounts_present", {}};
    if (precheck_.extra_users > 0) return Judged{OutcomeStatus::Warn, "users_present", {}};
    return Judged{};
  }

  StepBody install() {
    auto verdict = install_and_verify(
        backend_, job_.serial, job_.apk_path, false, job_.apk_version_code,
        [this](std::string_view label) { report_progress(label); }, job_.apk_named_as);
    if (!verdict) return std::unexpected(std::move(verdict.error()));
    return Judged{verdict->status, std::move(verdict->code), output_detail(verdict->detail)};
  }

  StepBody device_owner() {
    if (precheck_.already_owner) {
      command_.reset();
      return Judged{OutcomeStatus::Ok, {}, "already device owner"};
    }
    auto out = shell("dpm set-device-owner", kSetDeviceOwnerCommand);
    if (!out) return std::unexpected(std::move(out.error()));
    auto refusal = set_device_owner_refusal(*out);
    if (!refusal) return Judged{OutcomeStatus::Ok, {}, output_detail(*out)};
    return Judged{OutcomeStatus::Fail, std::string(*refusal), output_detail(*out)};
  }

  StepBody grant() {
    auto out = shell("pm grant", kGrantSecureSettingsCommand);
    if (!out) return std::unexpected(std::move(out.error()));
    auto detail = output_detail(*out);
    if (!detail) return Judged{};
    return Judged{OutcomeStatus::Warn, "grant_failed", std::move(detail)};
  }

  StepBody launch() {
    auto stop = shell("am force-stop", kStopTvAppCommand);
    if (!stop) return std::unexpected(std::move(stop.error()));
    bool extras = job_.activation_code && job_.install_id && valid_activation_code(*job_.activation_code) &&
                  valid_install_id(*job_.install_id);
    auto command = extras ? start_tv_app_home_with_extras_command(*job_.activation_code, *job_.install_id)
                          : std::string(kStartTvAppHomeCommand);
    auto out = shell("am start", command);
    if (!out) return std::unexpected(std::move(out.error()));
    bool failed = start_failed(*out);
    return Judged{failed ? OutcomeStatus::Fail : OutcomeStatus::Ok,
                  failed ? std::optional<std::string>("launch_failed") : std::nullopt, output_detail(*out)};
  }

  StepBody verify() {
    auto out = shell("cmd package resolve-activity", kResolveHomeCommand);
    if (!out) return std::unexpected(std::move(out.error()));
    bool ours = home_resolves_to_tv_app(*out);
    return Judged{ours ? OutcomeStatus::Ok : OutcomeStatus::Warn,
                  ours ? std::nullopt : std::optional<std::string>("home_not_set"), output_detail(*out)};
  }
};

}  // namespace

std::string_view provision_step_word(ProvisionStep step) {
  switch (step) {
    case ProvisionStep::Props: return "props";
    case ProvisionStep::Precheck: return "precheck";
    case ProvisionStep::Install: return "install";
    case ProvisionStep::DeviceOwner: return "device_owner";
    case ProvisionStep::Grant: return "grant";
    case ProvisionStep::Launch: return "launch";
    case ProvisionStep::Verify: return "verify";
  }
  return "props";
}

Json serialize_step_result(const StepResult& step) {
  Json j = Json::object();
  j["id"] = std::string(provision_step_word(step.id));
  serialize_outcome_status(step.status, j);
  if (step.code) j["code"] = *step.code;
  if (step.detail) j["detail"] = *step.detail;
  j["duration_ms"] = step.duration_ms;
  if (step.command) j["command"] = *step.command;
  if (step.timeout_secs) j["timeout_secs"] = *step.timeout_secs;
  return j;
}

StepResult make_step_result(ProvisionStep step, Clock::time_point start, OutcomeStatus status,
                            std::optional<std::string> code, std::optional<std::string> detail,
                            std::optional<std::string> command, std::optional<std::uint64_t> timeout_secs) {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return StepResult{step,
                    status,
                    std::move(code),
                    std::move(detail),
                    static_cast<std::uint64_t>(elapsed < 0 ? 0 : elapsed),
                    std::move(command),
                    timeout_secs};
}

Json serialize_provision_outcome(const ProvisionOutcome& outcome) {
  Json j = Json::object();
  j["serial"] = outcome.serial;
  j["props"] = outcome.props ? serialize_device_info(*outcome.props) : Json(nullptr);
  Json steps = Json::array();
  for (const auto& s : outcome.steps) steps.push_back(serialize_step_result(s));
  j["steps"] = std::move(steps);
  j["ok"] = outcome.ok;
  return j;
}

bool valid_activation_code(std::string_view code) {
  if (code.size() != 6) return false;
  for (char c : code) {
    bool letter = c >= 'A' && c <= 'Z' && c != 'I' && c != 'O';
    bool digit = c >= '2' && c <= '9';
    if (!letter && !digit) return false;
  }
  return true;
}

bool valid_install_id(std::string_view id) {
  if (id.size() < 16 || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string mask_activation_code(std::string_view text, std::string_view code) {
  return replace_all(text, code, "******");
}

ProvisionOutcome provision_device(AdbBackend& backend, const ProvisionJob& job, const StepCallback& on_step,
                                  const ProgressCallback& on_progress) {
  return Run(backend, job, on_step, on_progress).run();
}

}  // namespace qelvo
