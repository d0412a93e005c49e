#include "async/runtime.hpp"

#include <malloc.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace qelvo {

bool malloc_arenas_chosen_by_user() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return std::getenv("MALLOC_ARENA_MAX") || (tunables && std::strstr(tunables, "arena_max"));
}

void share_malloc_arenas() {
  if (malloc_arenas_chosen_by_user()) return;
  mallopt(M_ARENA_MAX, kMallocArenas);
}

bool mmap_threshold_chosen_by_user() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return std::getenv("MALLOC_MMAP_THRESHOLD_") || (tunables && std::strstr(tunables, "mmap_threshold"));
}

void map_big_blocks_apart() {
  if (mmap_threshold_chosen_by_user()) return;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMallocMmapThreshold));
}

asio::io_context& runtime() {
  // Deliberately never destroyed: detached workers may still use it while the
  // process exits from inside the window's event loop.
  static asio::io_context* ctx = [] {
    share_malloc_arenas();
    map_big_blocks_apart();
    auto* c = new asio::io_context();
    auto* guard = new asio::executor_work_guard<asio::io_context::executor_type>(c->get_executor());
    (void)guard;
    unsigned n = std::max(4u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      std::thread([c] { c->run(); }).detach();
    }
    return c;
  }();
  return *ctx;
}

namespace detail {

std::uint64_t next_blocking_task_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

std::string join_failure_text(std::uint64_t id, std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return fmt::format("task {} panicked with message \"{}\"", id, ex.what());
  } catch (const std::string& s) {
    return fmt::format("task {} panicked with message \"{}\"", id, s);
  } catch (const char* s) {
    return fmt::format("task {} panicked with message \"{}\"", id, s);
  } catch (...) {
    return fmt::format("task {} panicked", id);
  }
}

}  // namespace detail

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

}  // namespace qelvo
