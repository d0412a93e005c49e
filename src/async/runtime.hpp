// The shared asynchronous runtime: command tasks run as coroutines on its
// worker threads; blocking work (adb runs, long file work) runs on threads
// of the blocking pool, which starts a thread per blocking part as needed.
#pragma once

#include <fmt/format.h>
#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <cstddef>
#include <exception>
#include <expected>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>

namespace qelvo {

// The allocator's arenas the process's threads share. glibc gives every new
// thread an arena of its own, up to eight per processor, and an arena keeps
// the memory its threads once freed; with the workers and a thread per
// blocking part, each burst of work (a survey's packets, a screenshot) landed
// in arenas that had not held it before, and the process grew from one burst
// to the next. A few shared arenas are reused by every burst.
inline constexpr int kMallocArenas = 2;

// Caps the process at kMallocArenas arenas. It holds only when called while
// the process has few arenas yet (glibc fixes its own limit once there are
// more than eight), so a program calls it before it starts threads; the
// runtime calls it too, before its own.
void share_malloc_arenas();

// The size from which a block gets a mapping of its own, returned to the system when it is
// freed. glibc raises its own threshold to the largest such block freed so far, up to 32 MiB:
// after the first screenshot (a few MiB of image and as much again of its text) every later
// one was cut from the arenas, which kept twice that size free before they gave any back.
inline constexpr std::size_t kMallocMmapThreshold = std::size_t{1} << 20;

// Fixes the threshold at kMallocMmapThreshold, unless the user set it
// (MALLOC_MMAP_THRESHOLD_, glibc.malloc.mmap_threshold).
void map_big_blocks_apart();
// Whether the user set the threshold (the same two names): left alone in the processes it starts too.
bool mmap_threshold_chosen_by_user();

// Whether the user chose the arena count (MALLOC_ARENA_MAX, glibc.malloc.arena_max):
// that choice is left alone, in this process and in the ones it starts.
bool malloc_arenas_chosen_by_user();

// Created on first use, lives until the process ends.
asio::io_context& runtime();

// The executor command tasks run on.
inline asio::any_io_executor runtime_executor() { return runtime().get_executor(); }

namespace detail {
std::uint64_t next_blocking_task_id();
std::string join_failure_text(std::uint64_t id, std::exception_ptr e);
// Starts f on a new detached thread; runs it on the caller's thread if none can be made.
template <class F>
void start_blocking_thread(F&& f) {
  auto shared = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
  try {
    std::thread([shared] { (*shared)(); }).detach();
  } catch (const std::system_error&) {
    (*shared)();
  }
}

template <class T>
struct is_expected_string : std::false_type {};
template <class T>
struct is_expected_string<std::expected<T, std::string>> : std::true_type {};
}  // namespace detail

namespace detail {
// The initiation lives in a plain function, not a coroutine (HACKING.md, "name it before co_await").
template <class F>
asio::awaitable<std::invoke_result_t<F>> start_blocking(F part) {
  using R = std::invoke_result_t<F>;
  auto id = next_blocking_task_id();
  return asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
      [id, part = std::move(part)](auto handler) mutable {
        auto ex = asio::get_associated_executor(handler, runtime_executor());
        auto work = asio::make_work_guard(ex);
        start_blocking_thread(
            [id, part = std::move(part), handler = std::move(handler), work = std::move(work)]() mutable {
              R r = [&]() -> R {
                try {
                  return part();
                } catch (...) {
                  return std::unexpected(join_failure_text(id, std::current_exception()));
                }
              }();
              auto ex = work.get_executor();
              asio::post(
                  ex, [handler = std::move(handler), r = std::move(r)]() mutable { std::move(handler)(std::move(r)); });
              work.reset();
            });
      },
      asio::use_awaitable);
}
}  // namespace detail

// Runs the blocking part on the blocking pool and resumes the awaiting task
// with its result. The part returns std::expected<T, std::string>; a part that
// throws becomes the join-failure text "task N panicked[ with message \"...\"]".
// Pass a named part (HACKING.md, "name it before co_await").
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(F part) {
  static_assert(detail::is_expected_string<std::invoke_result_t<F>>::value,
                "blocking part must return std::expected<T, std::string>");
  return detail::start_blocking(std::move(part));
}

// Sleeps on the runtime without holding a thread.
asio::awaitable<void> sleep_for(std::chrono::milliseconds d);

}  // namespace qelvo
