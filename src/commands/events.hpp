// The one path of every event to the page.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "commands/reply.hpp"

namespace qelvo {

// Receives the event name and the payload as compact JSON text. Set by the
// window shell (or a test); without a sink events are dropped.
using EventSink = std::function<void(const std::string& name, const std::string& payload)>;
void set_event_sink(EventSink sink);

// Only Unicode letters and digits and "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);

// Never fails the caller: an invalid name or a failed delivery is dropped.
void emit_app_event(std::string_view name, const Json& payload);

}  // namespace qelvo
