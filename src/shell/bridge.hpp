// The page's command bridge, without any window: reads the calls the page
// posts, checks them against the permission gate, runs the event
// subscriptions, hands the rest to the dispatcher and queues every reply
// and event as a script for the page, in the order they were produced.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.hpp"
#include "commands/dispatcher.hpp"
#include "commands/permissions.hpp"

namespace qelvo::shell {

using Dispatch = std::function<bool(AppState&, CommandCall)>;

// The one ordered path of replies and events to the page. Producers on any
// thread push; the window's main loop takes the scripts and runs them in order.
class PageChannel {
 public:
  // Called (from the pushing thread) when the queue becomes non-empty.
  void set_wake(std::function<void()> wake);

  // The current document's number; scripts for an older one are dropped.
  std::uint64_t generation() const;
  // A new document was committed: forget subscriptions and queued scripts.
  void new_document();

  void push_reply(std::uint64_t generation, std::uint64_t call_id, const Reply& reply);
  // Queues the event if the current document subscribed to it; else drops it.
  void push_event(const std::string& name, const std::string& payload_json);

  std::uint64_t subscribe(const std::string& event);
  void unsubscribe(const std::string& event, std::uint64_t id);

  // Main thread: the scripts queued so far, oldest first.
  std::vector<std::string> take_scripts();

 private:
  void push_locked(std::unique_lock<std::mutex>& lock, std::string script);

  mutable std::mutex mutex_;
  std::deque<std::string> queue_;
  bool wake_pending_ = false;
  std::function<void()> wake_;
  std::uint64_t generation_ = 1;
  std::uint64_t next_subscription_ = 1;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> subscriptions_;
};

class Bridge {
 public:
  // `token` is the secret the injected script sends with every call.
  Bridge(AppState& state, Dispatch dispatch, std::string token);

  PageChannel& channel() { return *channel_; }
  std::shared_ptr<PageChannel> shared_channel() { return channel_; }
  const std::string& token() const { return token_; }

  // One message the page posted; `origin.main_frame` is taken from the
  // message. Malformed messages and messages without the token are ignored.
  void handle_message(std::string_view text, CallOrigin origin);

 private:
  Reply event_command(const std::string& name, const Json& args);

  AppState& state_;
  Dispatch dispatch_;
  std::string token_;
  std::shared_ptr<PageChannel> channel_ = std::make_shared<PageChannel>();
};

// The shell's own failure text for a call the gate refuses.
std::string refused_text(std::string_view command);

// A fresh random token (hex).
std::string make_bridge_token();

// The script injected at document start into the app's own page.
std::string bridge_script(std::string_view token);

}  // namespace qelvo::shell
