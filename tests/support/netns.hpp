// A private network for tests that use real sockets.
//
// `LanNamespaceEnvironment` moves the test program into a network namespace
// of its own before any test (and so before any runtime thread) starts: every
// thread created later, and every child process, lives there too. In it, a
// veth pair joins the program's side, "eth0" at 10.77.0.1/24 (the only
// private interface, so it is the program's LAN interface), to a named
// namespace on the far side, where tests add addresses and open listeners.
// Needs root; without it every test that asks for the namespace is skipped.
//
//   static auto* env = ::testing::AddGlobalTestEnvironment(new qelvo::test::LanNamespaceEnvironment);
//   TEST(X, Y) { auto* lan = qelvo::test::lan_namespace(); if (!lan) GTEST_SKIP() <<
//   qelvo::test::lan_namespace_skip_reason(); }
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/lan_interface.hpp"

namespace qelvo::test {

// A listening TCP socket in the far namespace; closed on destruction.
class FarListener {
 public:
  FarListener() = default;
  explicit FarListener(int fd) : fd_(fd) {}
  FarListener(FarListener&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FarListener& operator=(FarListener&& o) noexcept;
  ~FarListener();
  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Waits up to `limit` for a queued connection; accepts and closes it.
  bool accept_one(std::chrono::milliseconds limit);
  // True when a connection is waiting in the accept queue within `limit`.
  bool wait_pending(std::chrono::milliseconds limit);

 private:
  int fd_ = -1;
};

class LanNamespace {
 public:
  explicit LanNamespace(std::string far_name) : far_name_(std::move(far_name)) {}
  const std::string& far_name() const { return far_name_; }
  // 10.77.0.<host>
  static Ipv4 address(std::uint8_t host) { return {10, 77, 0, host}; }
  static Ipv4 own_address() { return address(1); }
  // Adds 10.77.0.<host>/24 to the far side (once per host).
  bool add_far_address(std::uint8_t host);
  // Routes multicast over the link on both sides (for mDNS and SSDP).
  bool route_multicast();
  // Makes every address of `block` (a prefix outside 10.77.0.0/24, "10.77.4.0/22") an address
  // of the far side, without assigning them one by one (a local route there), and routes the
  // block there from this side. Needs the far address 10.77.0.2.
  bool add_far_block(const std::string& block);
  // Opens a listener on the far side; the address must be assigned there.
  FarListener listen_far(std::uint8_t host, std::uint16_t port, int backlog = 16);
  // A connection from this side to the far side that stays open until
  // closed by the caller (-1 on failure).
  static int connect_to(std::uint8_t host, std::uint16_t port);

 private:
  std::string far_name_;
};

// Removes named namespaces "<prefix><pid>..." whose test program has died
// without tearing them down.
void remove_stale_namespaces(std::string_view prefix);

// The namespace of this program, or null when it could not be made.
LanNamespace* lan_namespace();
const std::string& lan_namespace_skip_reason();

class LanNamespaceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace qelvo::test
