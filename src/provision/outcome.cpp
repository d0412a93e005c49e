#include "provision/outcome.hpp"

#include "util/text.hpp"

namespace qelvo {

std::string_view outcome_status_word(OutcomeStatus s) {
  switch (s) {
    case OutcomeStatus::Ok: return "ok";
    case OutcomeStatus::Warn: return "warn";
    case OutcomeStatus::Fail: return "fail";
    case OutcomeStatus::Skipped: return "skipped";
  }
  return "fail";
}

ActionOutcome outcome_ok(std::string serial) { return ActionOutcome{std::move(serial), OutcomeStatus::Ok, {}, {}}; }

ActionOutcome outcome_warn(std::string serial, std::string code) {
  return ActionOutcome{std::move(serial), OutcomeStatus::Warn, std::move(code), {}};
}

ActionOutcome outcome_fail(std::string serial, std::string code) {
  return ActionOutcome{std::move(serial), OutcomeStatus::Fail, std::move(code), {}};
}

ActionOutcome set_outcome_detail(ActionOutcome outcome, std::string_view text) {
  auto detail = trim_and_cut(text, kOutcomeDetailMaxChars);
  if (detail.empty()) {
    outcome.detail.reset();
  } else {
    outcome.detail = std::move(detail);
  }
  return outcome;
}

std::string_view outcome_code_for(const AdbError& error) {
  switch (error.kind) {
    case AdbError::Kind::DeviceNotFound:
    case AdbError::Kind::Offline: return "offline";
    case AdbError::Kind::Unauthorized: return "unauthorized";
    case AdbError::Kind::Timeout: return "timeout";
    case AdbError::Kind::AdbMissing:
    case AdbError::Kind::ConnectFailed:
    case AdbError::Kind::PairFailed:
    case AdbError::Kind::Wireless:
    case AdbError::Kind::Io: return "unknown";
  }
  return "unknown";
}

ActionOutcome outcome_from_adb_error(std::string serial, const AdbError& error) {
  auto outcome = outcome_fail(std::move(serial), std::string(outcome_code_for(error)));
  return set_outcome_detail(std::move(outcome), adb_error_message(error));
}

void serialize_outcome_status(OutcomeStatus status, Json& object) {
  object["status"] = std::string(outcome_status_word(status));
}

Json serialize_action_outcome(const ActionOutcome& outcome) {
  Json j = Json::object();
  j["serial"] = outcome.serial;
  serialize_outcome_status(outcome.status, j);
  if (outcome.code) j["code"] = *outcome.code;
  if (outcome.detail) j["detail"] = *outcome.detail;
  return j;
}

}  // namespace qelvo
