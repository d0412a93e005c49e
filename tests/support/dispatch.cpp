#include "support/dispatch.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>

#include "commands/dispatcher.hpp"
#include "commands/events.hpp"

namespace qelvo::test {

namespace {

Reply dispatch_and_wait(AppState& state, const std::string& name, const Json& args, std::optional<std::string> raw,
                        std::chrono::milliseconds limit) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  bool handled = dispatch_command(
      state, CommandCall{name, args, [promise](Reply r) { promise->set_value(std::move(r)); }, std::move(raw)});
  if (!handled) {
    ADD_FAILURE() << "command not handled: " << name;
    return Reply::failure("not handled");
  }
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "no reply from " << name;
    return Reply::failure("no reply");
  }
  return future.get();
}

}  // namespace

Reply call(AppState& state, const std::string& name, const Json& args, std::chrono::milliseconds limit) {
  return dispatch_and_wait(state, name, args, std::nullopt, limit);
}

Reply call_text(AppState& state, const std::string& name, const std::string& args_text,
                std::chrono::milliseconds limit) {
  return dispatch_and_wait(state, name, Json::parse(args_text), args_text, limit);
}

struct EventRecorder::Impl {
  mutable std::mutex mu;
  std::vector<Event> events;
};

EventRecorder::EventRecorder() : impl_(new Impl) {
  auto* impl = impl_;
  set_event_sink([impl](const std::string& name, const std::string& payload) {
    std::lock_guard g(impl->mu);
    impl->events.push_back({name, Json::parse(payload)});
  });
}

EventRecorder::~EventRecorder() {
  set_event_sink(nullptr);
  delete impl_;
}

std::vector<EventRecorder::Event> EventRecorder::events() const {
  std::lock_guard g(impl_->mu);
  return impl_->events;
}

std::vector<EventRecorder::Event> EventRecorder::named(const std::string& name) const {
  std::vector<Event> out;
  for (auto& e : events()) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

}  // namespace qelvo::test
