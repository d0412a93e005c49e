#include "async/semaphore.hpp"

#include <algorithm>

namespace qelvo {

Semaphore::Semaphore(std::size_t permits) : state_(std::make_shared<State>()) {
  state_->available = std::max<std::size_t>(permits, 1);
}

std::optional<Semaphore::Permit> Semaphore::try_acquire() {
  std::lock_guard lock(state_->mutex);
  if (state_->available == 0 || !state_->waiters.empty()) return std::nullopt;
  --state_->available;
  return Permit(state_);
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(state_->mutex);
  return state_->available;
}

void Semaphore::Permit::release() {
  if (!state_) return;
  auto state = std::move(state_);
  std::move_only_function<void()> next;
  {
    std::lock_guard lock(state->mutex);
    if (state->waiters.empty()) {
      ++state->available;
      return;
    }
    next = std::move(state->waiters.front());
    state->waiters.pop_front();
  }
  next();  // posts the waiter's resumption; never runs it inline
}

}  // namespace qelvo
