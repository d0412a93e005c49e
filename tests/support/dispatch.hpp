// Calling commands through the dispatcher and waiting for the answer.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "commands/app_state.hpp"
#include "commands/reply.hpp"

namespace qelvo::test {

// Dispatches and waits (up to `limit`) for the reply. Fails the test if the
// name is not handled or no reply comes.
Reply call(AppState& state, const std::string& name, const Json& args = Json::object(),
           std::chrono::milliseconds limit = std::chrono::seconds(60));

// The same for arguments given as JSON text, which is also handed in as the
// call's raw argument text (as the window shell does).
Reply call_text(AppState& state, const std::string& name, const std::string& args_text,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

// Captures every event sent while it lives.
class EventRecorder {
 public:
  EventRecorder();
  ~EventRecorder();
  struct Event {
    std::string name;
    Json payload;
  };
  std::vector<Event> events() const;
  std::vector<Event> named(const std::string& name) const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace qelvo::test
