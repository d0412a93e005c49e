// The port-5555 scan, its semaphore and lan_scan, over real sockets in a
// private network namespace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <numeric>
#include <thread>
#include <utility>

#include "async/runtime.hpp"
#include "async/semaphore.hpp"
#include "async/task_group.hpp"
#include "net/port_scan.hpp"
#include "support/dispatch.hpp"
#include "support/netns.hpp"

namespace qelvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

[[maybe_unused]] auto* const lan_env = ::testing::AddGlobalTestEnvironment(new test::LanNamespaceEnvironment);

template <class T>
T run_on_runtime(asio::awaitable<T> task) {
  return asio::co_spawn(runtime(), std::move(task), asio::use_future).get();
}

std::vector<std::string> scan(std::vector<Ipv4> targets, std::chrono::milliseconds timeout, std::size_t concurrency) {
  return run_on_runtime(scan_adb_port(ScanConfig{std::move(targets), timeout, concurrency}));
}

#define REQUIRE_LAN()                                                    \
  auto* lan = test::lan_namespace();                                     \
  if (lan == nullptr) GTEST_SKIP() << test::lan_namespace_skip_reason(); \
  (void)lan

TEST(SubnetTargets, CoversTheSlash24WithoutTheOwnAddress) {
  auto t = subnet_targets({192, 168, 1, 50});
  ASSERT_EQ(t.size(), 253u);
  EXPECT_EQ(t.front(), (Ipv4{192, 168, 1, 1}));
  EXPECT_EQ(t[48], (Ipv4{192, 168, 1, 49}));
  EXPECT_EQ(t[49], (Ipv4{192, 168, 1, 51}));
  EXPECT_EQ(t.back(), (Ipv4{192, 168, 1, 254}));
  for (Ipv4 edge : {Ipv4{10, 1, 2, 0}, Ipv4{10, 1, 2, 255}}) {
    auto all = subnet_targets(edge);
    ASSERT_EQ(all.size(), 254u);
    EXPECT_EQ(all.front(), (Ipv4{10, 1, 2, 1}));
    EXPECT_EQ(all.back(), (Ipv4{10, 1, 2, 254}));
  }
  EXPECT_TRUE(subnet_targets({8, 8, 8, 8}).empty());
  EXPECT_TRUE(subnet_targets({172, 32, 0, 1}).empty());
  EXPECT_TRUE(run_on_runtime(scan_adb_port(ScanConfig{{}, 400ms, 64})).empty());
}

// Tasks that hold a permit for a while; records the most held at once and
// the order in which permits were granted.
struct PermitLog {
  std::mutex m;
  int held = 0, most = 0;
  std::vector<int> order;
};

asio::awaitable<int> hold_permit(Semaphore& sem, PermitLog& log, int id) {
  auto permit = co_await sem.acquire();
  {
    std::lock_guard l(log.m);
    log.order.push_back(id);
    log.most = std::max(log.most, ++log.held);
  }
  co_await sleep_for(5ms);
  {
    std::lock_guard l(log.m);
    --log.held;
  }
  if (id == 3) throw std::runtime_error("task failure");
  co_return id * 10;
}

TEST(Semaphore, BoundsHoldersServesInOrderAndGathersInTaskOrder) {
  for (std::size_t permits : {0u, 1u, 3u}) {
    Semaphore sem(permits);
    PermitLog log;
    std::vector<asio::awaitable<int>> tasks;
    for (int i = 0; i < 12; ++i) tasks.push_back(hold_permit(sem, log, i));
    auto results = run_on_runtime(gather_in_order(std::move(tasks)));
    ASSERT_EQ(results.size(), 12u);
    for (int i = 0; i < 12; ++i) {
      if (i == 3)
        EXPECT_FALSE(results[i].has_value()) << "a failed task leaves a gap";
      else
        EXPECT_EQ(results[i], i * 10);
    }
    EXPECT_EQ(log.most, static_cast<int>(std::max<std::size_t>(permits, 1))) << permits;
    EXPECT_EQ(sem.available(), std::max<std::size_t>(permits, 1)) << "every permit came back";
    if (permits <= 1) {
      std::vector<int> serial(12);
      std::iota(serial.begin(), serial.end(), 0);
      EXPECT_EQ(log.order, serial) << "one permit goes to waiters first come, first served";
    }
  }
}

TEST(Semaphore, PermitReleasesOnceAndMovesOwnership) {
  Semaphore sem(2);
  auto a = sem.try_acquire();
  ASSERT_TRUE(a);
  {
    auto b = std::move(*a);
    EXPECT_FALSE(a->held());
    EXPECT_EQ(sem.available(), 1u);
    b.release();
    b.release();
    EXPECT_EQ(sem.available(), 2u);
  }
  EXPECT_EQ(sem.available(), 2u);
  auto c = sem.try_acquire(), d = sem.try_acquire();
  EXPECT_TRUE(c && d);
  EXPECT_FALSE(sem.try_acquire());
  EXPECT_TRUE(run_on_runtime(gather_in_order(std::vector<asio::awaitable<int>>{})).empty());
}

TEST(PortScan, ReportsListenersNotClosedPorts) {
  REQUIRE_LAN();
  ASSERT_TRUE(lan->add_far_address(10) && lan->add_far_address(11) && lan->add_far_address(30));
  auto l10 = lan->listen_far(10, kAdbTcpPort);
  auto l11 = lan->listen_far(11, kAdbTcpPort);
  auto other_port = lan->listen_far(30, kAdbTcpPort + 1);  // .30 has something, but not on 5555
  ASSERT_TRUE(l10.valid() && l11.valid() && other_port.valid());
  using A = test::LanNamespace;
  auto open = scan({A::address(30), A::address(11), A::address(10)}, 2s, 4);
  EXPECT_EQ(open, (std::vector<std::string>{"10.77.0.11", "10.77.0.10"})) << "target order, not address order";
  EXPECT_TRUE(l10.accept_one(1s)) << "the probe completed the handshake";
}

TEST(PortScan, SilentAddressEndsAtTheProbeDeadline) {
  REQUIRE_LAN();
  // Nobody answers ARP for .99: without the deadline the attempt would only
  // fail when the kernel gives up on the neighbour, seconds later.
  auto start = Clock::now();
  auto open = scan({test::LanNamespace::address(99)}, 300ms, 64);
  auto took = Clock::now() - start;
  EXPECT_TRUE(open.empty());
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2500ms);
}

// A listener whose accept queue is full drops new SYNs, so a probe of it
// gets no answer until the queue is drained and the SYN is sent again.
struct StalledListener {
  test::FarListener listener;
  int filler = -1;
  StalledListener() = default;
  StalledListener(StalledListener&& o) noexcept
      : listener(std::move(o.listener)), filler(std::exchange(o.filler, -1)) {}
  ~StalledListener() {
    if (filler >= 0) ::close(filler);
  }
};

StalledListener stalled_listener(test::LanNamespace& lan, std::uint8_t host) {
  StalledListener s;
  if (!lan.add_far_address(host)) return s;
  s.listener = lan.listen_far(host, kAdbTcpPort, 0);
  if (!s.listener.valid()) return s;
  s.filler = test::LanNamespace::connect_to(host, kAdbTcpPort);
  if (s.filler < 0 || !s.listener.wait_pending(2s)) s.listener = {};
  return s;
}

TEST(PortScan, KeepsTargetOrderWhenALaterAddressAnswersFirst) {
  REQUIRE_LAN();
  ASSERT_TRUE(lan->add_far_address(10));
  auto fast = lan->listen_far(10, kAdbTcpPort);
  auto slow = stalled_listener(*lan, 40);
  ASSERT_TRUE(fast.valid() && slow.listener.valid());
  // Only once .10 has been reached is .40's queue drained, so .40 answers later.
  std::thread referee([&] {
    if (fast.accept_one(5s)) slow.listener.accept_one(1s);
  });
  auto open = scan({test::LanNamespace::address(40), test::LanNamespace::address(10)}, 6s, 2);
  referee.join();
  EXPECT_EQ(open, (std::vector<std::string>{"10.77.0.40", "10.77.0.10"}));
}

TEST(PortScan, ConcurrencyZeroRunsOneAttemptAtATime) {
  REQUIRE_LAN();
  ASSERT_TRUE(lan->add_far_address(10));
  auto open_host = lan->listen_far(10, kAdbTcpPort);
  auto stalled = stalled_listener(*lan, 41);
  ASSERT_TRUE(open_host.valid() && stalled.listener.valid());
  const std::vector<Ipv4> targets{test::LanNamespace::address(41), test::LanNamespace::address(10)};

  // Two at once: .10 is reached while the stalled attempt still runs.
  std::atomic<bool> scan_done{false};
  std::promise<bool> reached_during_scan;
  std::thread watcher([&] { reached_during_scan.set_value(open_host.accept_one(5s) && !scan_done); });
  auto open = scan(targets, 3s, 2);
  scan_done = true;
  watcher.join();
  EXPECT_TRUE(reached_during_scan.get_future().get());
  EXPECT_EQ(open, (std::vector<std::string>{"10.77.0.10"})) << "a handshake after the deadline does not count";

  // Concurrency 0 acts as 1: .10 is tried only after the stalled attempt's deadline.
  const auto start = Clock::now();
  std::promise<Clock::time_point> reached_at;
  std::thread watcher2([&] {
    open_host.accept_one(5s);
    reached_at.set_value(Clock::now());
  });
  open = scan(targets, 300ms, 0);
  watcher2.join();
  EXPECT_GE(reached_at.get_future().get() - start, 300ms);
  EXPECT_EQ(open, (std::vector<std::string>{"10.77.0.10"}));
}

// Also the benchmark of the whole /24: the time is printed against the bound
// that the deadline and the concurrency allow, and not asserted.
TEST(LanScanCommand, ScansTheInterfaceSubnet) {
  REQUIRE_LAN();
  ASSERT_TRUE(lan->add_far_address(20) && lan->add_far_address(200) && lan->add_far_address(31));
  auto a = lan->listen_far(20, kAdbTcpPort);
  auto b = lan->listen_far(200, kAdbTcpPort);
  ASSERT_TRUE(a.valid() && b.valid());
  AppState state;
  const auto start = Clock::now();
  auto reply = test::call(state, "lan_scan", Json::object());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(to_json_text(reply.value), R"(["10.77.0.20","10.77.0.200"])");
  const auto bound = std::chrono::milliseconds(static_cast<long>(std::ceil(253.0 / 64.0)) * 400);
  std::printf("[ bench    ] lan_scan over 253 targets: %lld ms (bound %lld ms, %.0f%%)\n",
              static_cast<long long>(took.count()), static_cast<long long>(bound.count()),
              100.0 * static_cast<double>(took.count()) / static_cast<double>(bound.count()));
}

}  // namespace
}  // namespace qelvo
