// Running many coroutines at once and collecting their results in order.
#pragma once

#include <asio.hpp>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qelvo {

// Starts every task before waiting for any, each on its own strand of the
// caller's executor, and answers their results in the order of `tasks`,
// whatever order they finish in. A task that ends with an exception gives
// none in its place; the others are answered as usual.
template <class T>
asio::awaitable<std::vector<std::optional<T>>> gather_in_order(std::vector<asio::awaitable<T>> tasks) {
  struct State {
    std::mutex mutex;
    std::vector<std::optional<T>> results;
    std::size_t left = 0;
    std::move_only_function<void()> done;
  };
  auto ex = co_await asio::this_coro::executor;
  auto state = std::make_shared<State>();
  state->results.resize(tasks.size());
  state->left = tasks.size();
  auto start_all = [&tasks, state, ex](auto handler) {
    state->done = [h = std::move(handler)]() mutable {
      auto hex = asio::get_associated_executor(h);
      asio::post(hex, std::move(h));
    };
    if (tasks.empty()) {
      state->done();
      return;
    }
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      asio::co_spawn(asio::make_strand(ex), std::move(tasks[i]), [state, i](std::exception_ptr e, T value) {
        std::move_only_function<void()> finish;
        {
          std::lock_guard lock(state->mutex);
          if (!e) state->results[i] = std::move(value);
          if (--state->left == 0) finish = std::move(state->done);
        }
        if (finish) finish();
      });
    }
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(start_all), asio::use_awaitable);
  co_return std::move(state->results);
}

}  // namespace qelvo
