// Runs one asynchronous task per item of a batch, at most a given number at
// once, and answers the results in item order whatever order they finish in.
//
// Usage:
//
//   std::vector<Job> jobs = ...;
//   auto results = co_await fan_out(std::move(jobs), batch_permits(requested),
//       [shared](const Job& job) -> asio::awaitable<Outcome> { ... co_return outcome; },
//       [](const Job& job) { return failure_row(job); });
//
// - Every task is started before any is awaited; the permits alone limit how
//   many bodies run at once. Waiting tasks get freed permits first come, first
//   served (the semaphore is FIFO) and the semaphore serves this call alone.
// - `body(item)` runs while its task holds a permit, and the permit is given
//   back only once the awaitable it returned has completed, so whatever the body
//   does last (say, sending the item's event) still happens under the permit.
//   Bodies do their blocking work through run_blocking, never on the runtime's
//   worker threads.
// - `lost(item)` gives the result of an item whose body ended without one (it
//   threw); the other items are not affected.
// - The call answers only after every task has ended.
// - Items are owned by the call until it answers; `body` and `lost` are shared
//   by all tasks and called from several runtime threads at once, so they must
//   not hold unguarded mutable state.
#pragma once

#include <asio.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "async/semaphore.hpp"

namespace qelvo {

// Most TVs one batch works on at once.
inline constexpr std::size_t kMaxBatchConcurrency = 8;

// The permits of a batch: a requested 0 counts as 1, anything above 8 as 8.
constexpr std::size_t batch_permits(std::uint64_t requested) {
  if (requested == 0) return 1;
  return requested > kMaxBatchConcurrency ? kMaxBatchConcurrency : static_cast<std::size_t>(requested);
}

namespace detail {

template <class Item, class R, class Body, class Lost>
struct FanOut {
  using Done = asio::experimental::concurrent_channel<void(asio::error_code, std::size_t)>;
  FanOut(asio::any_io_executor ex, std::vector<Item> items, std::size_t permits, Body body, Lost lost)
      : items(std::move(items)),
        results(this->items.size()),
        semaphore(permits),
        body(std::move(body)),
        lost(std::move(lost)),
        done(ex, this->items.size()) {}
  std::vector<Item> items;
  std::vector<std::optional<R>> results;  // slot i is written by task i alone
  Semaphore semaphore;
  Body body;
  Lost lost;
  Done done;  // each task sends its index once it has ended
};

template <class State>
asio::awaitable<void> fan_out_task(std::shared_ptr<State> state, std::size_t index) {
  auto permit = co_await state->semaphore.acquire();
  const auto& item = state->items[index];
  try {
    auto work = state->body(item);
    state->results[index].emplace(co_await std::move(work));
  } catch (...) {
    state->results[index].emplace(state->lost(item));
  }
  permit.release();
  state->done.try_send(asio::error_code{}, index);
}

}  // namespace detail

template <class Item, class Body, class Lost, class R = typename std::invoke_result_t<Body&, const Item&>::value_type>
asio::awaitable<std::vector<R>> fan_out(std::vector<Item> items, std::size_t permits, Body body, Lost lost) {
  static_assert(std::is_same_v<std::invoke_result_t<Body&, const Item&>, asio::awaitable<R>>,
                "body must return asio::awaitable<R>");
  static_assert(std::is_convertible_v<std::invoke_result_t<Lost&, const Item&>, R>, "lost must return R");
  using State = detail::FanOut<Item, R, Body, Lost>;
  auto ex = co_await asio::this_coro::executor;
  const std::size_t count = items.size();
  auto state =
      std::make_shared<State>(ex, std::move(items), permits == 0 ? 1 : permits, std::move(body), std::move(lost));
  for (std::size_t i = 0; i < count; ++i) {
    asio::co_spawn(ex, detail::fan_out_task(state, i), asio::detached);
  }
  for (std::size_t i = 0; i < count; ++i) {
    co_await state->done.async_receive(asio::use_awaitable);
  }
  std::vector<R> out;
  out.reserve(count);
  for (auto& r : state->results) out.push_back(std::move(*r));
  co_return out;
}

}  // namespace qelvo
