#include "commands/events.hpp"

#include <cwctype>
#include <mutex>

#include "util/text.hpp"

namespace qelvo {
namespace {
std::mutex sink_mutex;
EventSink& sink_ref() {
  static auto* s = new EventSink();
  return *s;
}

}  // namespace

void set_event_sink(EventSink sink) {
  std::lock_guard g(sink_mutex);
  sink_ref() = std::move(sink);
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size();) {
    auto decoded = decode_utf8_at(name, i);
    if (!decoded.ok) return false;
    i += decoded.size;
    const char32_t c = decoded.code;
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (c < 0x80) {
      if (!std::isalnum(static_cast<int>(c))) return false;
    } else if (!std::iswalnum(static_cast<wint_t>(c))) {
      return false;
    }
  }
  return true;
}

void emit_app_event(std::string_view name, const Json& payload) {
  if (!valid_event_name(name)) return;
  std::string text;
  try {
    text = to_json_text(payload);
  } catch (...) {
    return;
  }
  std::lock_guard g(sink_mutex);
  if (!sink_ref()) return;
  try {
    sink_ref()(std::string(name), text);
  } catch (...) {
    // A failed delivery never reaches the emitting code.
  }
}

Json provision_progress_payload(const std::string& serial, ProvisionStep step, std::string_view label) {
  Json payload = Json::object();
  payload["serial"] = serial;
  payload["step"] = std::string(provision_step_word(step));
  payload["command"] = std::string(label);
  return payload;
}

void emit_provision_progress(const std::string& serial, ProvisionStep step, std::string_view label) {
  emit_app_event(kProvisionProgressEvent, provision_progress_payload(serial, step, label));
}

Json provision_step_payload(const std::string& serial, const StepResult& step) {
  Json payload = Json::object();
  payload["serial"] = serial;
  payload["step"] = serialize_step_result(step);
  return payload;
}

void emit_provision_step(const std::string& serial, const StepResult& step) {
  emit_app_event(kProvisionStepEvent, provision_step_payload(serial, step));
}

void emit_workspace_action(const ActionOutcome& outcome) {
  emit_app_event(kWorkspaceActionEvent, Json{{"outcome", serialize_action_outcome(outcome)}});
}

}  // namespace qelvo
