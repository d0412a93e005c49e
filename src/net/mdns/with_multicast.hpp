// The frame around all work that uses multicast discovery.
#pragma once

#include <asio/awaitable.hpp>
#include <utility>

namespace qelvo {

// Awaits the work and answers its result unchanged. Sockets are opened by the
// work itself, so there is nothing to hold here: no lock, no state, no failure.
template <class T>
asio::awaitable<T> with_multicast(asio::awaitable<T> work) {
  co_return co_await std::move(work);
}

}  // namespace qelvo
