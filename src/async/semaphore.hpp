// An asynchronous counting semaphore for coroutines on the runtime.
//
// Waiters are served first come, first served. `acquire()` suspends the
// calling coroutine without holding a thread and answers a Permit; the permit
// goes back when the Permit is destroyed (or released early), and is handed
// straight to the oldest waiter, which resumes on its own executor.
//
// The semaphore's state is shared with its permits, so a Permit may outlive
// the Semaphore object. Waiting is not cancellable: a waiter stays queued
// until it gets its permit.
#pragma once

#include <asio.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qelvo {

class Semaphore {
  struct State {
    std::mutex mutex;
    std::size_t available = 0;
    std::deque<std::move_only_function<void()>> waiters;  // each resumes one coroutine
  };

 public:
  // 0 permits is taken as 1, so a semaphore can always make progress.
  explicit Semaphore(std::size_t permits);

  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& o) noexcept : state_(std::move(o.state_)) {}
    Permit& operator=(Permit&& o) noexcept {
      if (this != &o) {
        release();
        state_ = std::move(o.state_);
      }
      return *this;
    }
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    // Gives the permit back now; later calls do nothing.
    void release();
    bool held() const { return state_ != nullptr; }

   private:
    friend class Semaphore;
    explicit Permit(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
  };

  asio::awaitable<Permit> acquire();

  // Takes a permit only when one is free at once.
  std::optional<Permit> try_acquire();

  // Permits free right now (for tests and diagnostics).
  std::size_t available() const;

 private:
  std::shared_ptr<State> state_;
};

inline asio::awaitable<Semaphore::Permit> Semaphore::acquire() {
  if (auto p = try_acquire()) co_return std::move(*p);
  auto state = state_;
  auto enqueue = [state](auto handler) {
    std::unique_lock lock(state->mutex);
    // A permit may have come back between the first look and now.
    if (state->available > 0 && state->waiters.empty()) {
      --state->available;
      lock.unlock();
      auto ex = asio::get_associated_executor(handler);
      asio::post(ex, std::move(handler));
      return;
    }
    state->waiters.emplace_back([h = std::move(handler)]() mutable {
      auto ex = asio::get_associated_executor(h);
      asio::post(ex, std::move(h));
    });
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(enqueue), asio::use_awaitable);
  // The releasing side passed its permit on without counting it back.
  co_return Permit(std::move(state));
}

}  // namespace qelvo
