// The result of one action on one TV, as answered to the page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "device/backend.hpp"
#include "util/json.hpp"

namespace qelvo {

enum class OutcomeStatus : std::uint8_t { Ok = 0, Warn, Fail, Skipped };
std::string_view outcome_status_word(OutcomeStatus s);

// Most characters an outcome detail keeps.
inline constexpr std::size_t kOutcomeDetailMaxChars = 300;

struct ActionOutcome {
  std::string serial;
  OutcomeStatus status = OutcomeStatus::Ok;
  std::optional<std::string> code;    // lower-case snake_case reason; absent for a plain success
  std::optional<std::string> detail;  // trimmed, at most 300 characters, never empty
  bool operator==(const ActionOutcome&) const = default;
};

ActionOutcome outcome_ok(std::string serial);
ActionOutcome outcome_warn(std::string serial, std::string code);
ActionOutcome outcome_fail(std::string serial, std::string code);

// Replaces the detail with `text` trimmed and cut to 300 characters; an empty
// result leaves the outcome without a detail.
ActionOutcome set_outcome_detail(ActionOutcome outcome, std::string_view text);

// "unknown", "offline", "unauthorized" or "timeout", by the error's kind.
std::string_view outcome_code_for(const AdbError& error);

// The "fail" outcome of a failed adb operation, with the error's text as detail.
ActionOutcome outcome_from_adb_error(std::string serial, const AdbError& error);

// Writes the member "status" of an object being written.
void serialize_outcome_status(OutcomeStatus status, Json& object);

// {"serial","status"[,"code"][,"detail"]}: absent keys are left out, never null.
Json serialize_action_outcome(const ActionOutcome& outcome);

}  // namespace qelvo
