/*
 * Turns messages from the page into command calls, and results and events into scripts for it.
 * Bridge::handle_message parses and gates a message, then has it answered by event_command or by
 * the dispatcher through a resolver. Replies go through PageChannel::push_reply, tagged with the
 * generation read before the command ran, so one that arrives after new_document is dropped. One
 * mutex guards the queue, subscriptions, generation and wake state; take_scripts empties the queue
 * and re-arms the wake.
 */
#include "shell/bridge.hpp"

#include <fmt/format.h>

#include <random>

#include "app_config.hpp"
#include "commands/args.hpp"
#include "commands/events.hpp"
#include "shell/page_json.hpp"

namespace qelvo::shell {
namespace {

constexpr std::string_view receive_call = "window.__QELVO_RECEIVE__(";

std::string reply_script(std::uint64_t call_id, const Reply& reply) {
  std::string body;
  if (reply.ok) {
    // A value that cannot be written as JSON rejects with the writer's text.
    try {
      body = fmt::format(R"({{"id":{},"ok":true,"value":{}}})", call_id, to_json_text(reply.value));
    } catch (const std::exception& e) {
      body = fmt::format(R"({{"id":{},"ok":false,"error":{}}})", call_id, to_json_text(Json(e.what())));
    }
  } else {
    body = fmt::format(R"({{"id":{},"ok":false,"error":{}}})", call_id, to_json_text(Json(reply.error)));
  }
  // Call 7 answering true becomes window.__QELVO_RECEIVE__({"id":7,"ok":true,"value":true});
  return fmt::format("{}{});", receive_call, ascii_json(body));
}

}  // namespace

void PageChannel::set_wake(std::function<void()> wake) {
  std::lock_guard g(mutex_);
  wake_ = std::move(wake);
}

std::uint64_t PageChannel::generation() const {
  std::lock_guard g(mutex_);
  return generation_;
}

void PageChannel::new_document() {
  std::lock_guard g(mutex_);
  // wake_pending_ stays as it is: a wake already under way will still call take_scripts and pick
  // up whatever the new document has queued by then.
  ++generation_;
  queue_.clear();
  subscriptions_.clear();
}

// Needs `lock` to hold mutex_ and may return with it released, so callers must not touch guarded
// state afterwards.
void PageChannel::push_locked(std::unique_lock<std::mutex>& lock, std::string script) {
  queue_.push_back(std::move(script));
  // One wake covers everything queued until take_scripts runs. Without a wake function the script
  // just waits in the queue.
  if (wake_pending_ || !wake_) return;
  wake_pending_ = true;
  // Copied under the lock because set_wake may replace wake_ meanwhile, and called unlocked
  // because a wake that re-enters the channel would deadlock.
  auto wake = wake_;
  lock.unlock();
  wake();
}

void PageChannel::push_reply(std::uint64_t generation, std::uint64_t call_id, const Reply& reply) {
  std::string script = reply_script(call_id, reply);
  std::unique_lock lock(mutex_);
  // Checked under the same lock as the push, so new_document cannot slip in between.
  if (generation != generation_) return;  // the calling document is gone
  push_locked(lock, std::move(script));
}

void PageChannel::push_event(const std::string& name, const std::string& payload_json) {
  std::unique_lock lock(mutex_);
  auto it = subscriptions_.find(name);
  if (it == subscriptions_.end() || it->second.empty()) return;
  // The payload is pasted in as it stands and must already be JSON text. An event is queued once
  // however many subscriptions it has; the page's script hands it to each handler.
  std::string body = fmt::format(R"({{"event":{},"payload":{}}})", to_json_text(Json(name)), payload_json);
  push_locked(lock, fmt::format("{}{});", receive_call, ascii_json(body)));
}

std::uint64_t PageChannel::subscribe(const std::string& event) {
  std::lock_guard g(mutex_);
  // new_document does not reset the counter, so an id from an earlier document cannot match a
  // newer subscription.
  auto id = next_subscription_++;
  subscriptions_[event].insert(id);
  return id;
}

void PageChannel::unsubscribe(const std::string& event, std::uint64_t id) {
  std::lock_guard g(mutex_);
  auto it = subscriptions_.find(event);
  if (it == subscriptions_.end()) return;
  it->second.erase(id);
  if (it->second.empty()) subscriptions_.erase(it);
}

std::vector<std::string> PageChannel::take_scripts() {
  std::lock_guard g(mutex_);
  // Cleared under the lock that empties the queue, so the next push wakes again and no script is
  // left waiting.
  wake_pending_ = false;
  std::vector<std::string> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return out;
}

Bridge::Bridge(AppState& state, Dispatch dispatch, std::string token)
    : state_(state), dispatch_(std::move(dispatch)), token_(std::move(token)) {}

std::string refused_text(std::string_view command) { return fmt::format("command {} not allowed", command); }

Reply Bridge::event_command(const std::string& name, const Json& args) {
  Args a(name, &args);
  auto event = a.required<std::string>("event");
  if (!event) return Reply::failure(event.error());
  if (!valid_event_name(*event)) {
    return Reply::failure(a.invalid("event", "event names contain only letters, digits, `-`, `/`, `:` and `_`"));
  }
  // The first name subscribes and answers with the new id; the other name needs that id back to
  // unsubscribe. An unknown id still succeeds.
  if (name == config::event_commands[0]) return Reply::success(channel_->subscribe(*event));
  auto id = a.required<std::uint64_t>("id");
  if (!id) return Reply::failure(id.error());
  channel_->unsubscribe(*event, *id);
  return Reply::success();
}

void Bridge::handle_message(std::string_view text, CallOrigin origin) {
  Json m = Json::parse(text, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return;
  auto token = m.find("t");
  auto id = m.find("id");
  auto cmd = m.find("cmd");
  if (token == m.end() || !token->is_string() || token->get_ref<const std::string&>() != token_) return;
  // Without a usable id there is nothing to address a reply to, so the message is dropped
  // silently.
  if (id == m.end() || !id->is_number_unsigned() || cmd == m.end() || !cmd->is_string()) return;
  const std::uint64_t call_id = id->get<std::uint64_t>();
  const std::string name = cmd->get<std::string>();
  auto top = m.find("top");
  origin.main_frame = top != m.end() && top->is_boolean() && top->get<bool>();

  const std::uint64_t generation = channel_->generation();
  if (!call_permitted(origin, name)) {
    channel_->push_reply(generation, call_id, Reply::failure(refused_text(name)));
    return;
  }
  Json args = Json::object();
  if (auto a = m.find("args"); a != m.end() && !a->is_null()) args = std::move(*a);

  if (name == config::event_commands[0] || name == config::event_commands[1]) {
    channel_->push_reply(generation, call_id, event_command(name, args));
    return;
  }
  // The resolver may outlive the Bridge; the weak pointer then makes a late reply do nothing.
  std::weak_ptr<PageChannel> weak = channel_;
  Resolver resolve = [weak, generation, call_id](Reply r) {
    if (auto ch = weak.lock()) ch->push_reply(generation, call_id, r);
  };
  if (!dispatch_(state_, CommandCall{name, std::move(args), resolve})) {
    channel_->push_reply(generation, call_id, Reply::failure(fmt::format("command {} not found", name)));
  }
}

std::string make_bridge_token() {
  std::random_device rd;
  std::string out;
  // Four draws, each zero-padded to eight digits, give a fixed 32 characters.
  for (int i = 0; i < 4; ++i) out += fmt::format("{:08x}", rd());
  return out;
}

}  // namespace qelvo::shell
