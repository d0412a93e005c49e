// The one path of every event to the page.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "provision/outcome.hpp"
#include "provision/provision.hpp"
#include "util/json.hpp"

namespace qelvo {

// Every event the back end sends to the page.
inline constexpr std::string_view kConnectProgressEvent = "device://connect-progress";
inline constexpr std::string_view kProvisionProgressEvent = "provision://progress";
inline constexpr std::string_view kProvisionStepEvent = "provision://step";
inline constexpr std::string_view kWorkspaceActionEvent = "workspace://action";
inline constexpr std::string_view kSelfUpdateProgressEvent = "self-update://progress";

// Receives the event name and the payload as compact JSON text. Set by the
// window shell (or a test); without a sink events are dropped.
using EventSink = std::function<void(const std::string& name, const std::string& payload)>;
void set_event_sink(EventSink sink);

// Only Unicode letters and digits and "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);

// Never fails the caller: an invalid name or a failed delivery is dropped.
void emit_app_event(std::string_view name, const Json& payload);

// provision://progress {serial, step, command} before each announced adb command.
Json provision_progress_payload(const std::string& serial, ProvisionStep step, std::string_view label);
void emit_provision_progress(const std::string& serial, ProvisionStep step, std::string_view label);
// provision://step {serial, step} once per step.
Json provision_step_payload(const std::string& serial, const StepResult& step);
void emit_provision_step(const std::string& serial, const StepResult& step);
// workspace://action {"outcome": outcome} once per TV of a workspace batch.
void emit_workspace_action(const ActionOutcome& outcome);

}  // namespace qelvo
