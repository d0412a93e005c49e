// Finding hosts with adb's network port open: a TCP connection attempt to
// port 5555 on every target, many at a time, each under a short time-out.
// A probe only completes the TCP handshake; it sends and reads nothing.
#pragma once

#include <sys/socket.h>

#include <asio.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "async/semaphore.hpp"
#include "net/lan_interface.hpp"

namespace qelvo {

inline constexpr std::uint16_t kAdbTcpPort = 5555;

struct ScanConfig {
  std::vector<Ipv4> targets;               // the answer keeps this order
  std::chrono::milliseconds timeout{400};  // per attempt, counted from its permit
  std::size_t concurrency = 64;            // attempts in flight at once; 0 acts as 1
};

// The other addresses of a private address's /24 (hosts 1 to 254 without the
// address itself); empty for an address that is not private.
std::vector<Ipv4> subnet_targets(const Ipv4& address);

// One attempt: waits for a permit, then tries to connect until the deadline.
// Answers the target's dotted-decimal text when the handshake completed.
// `port` is only ever changed by tests.
asio::awaitable<std::optional<std::string>> probe_adb_port(Semaphore& permits, std::chrono::milliseconds timeout,
                                                           Ipv4 target, std::uint16_t port = kAdbTcpPort);

// Probes every target, each as its own task under one semaphore of this scan,
// and answers the texts of the targets that accepted, in target order.
asio::awaitable<std::vector<std::string>> scan_adb_port(ScanConfig config, std::uint16_t port = kAdbTcpPort);

// An IPv4 or IPv6 socket address of host and port, when host is an address
// (an IPv6 address may be written in brackets).
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t len = 0;
};
std::optional<SocketAddress> socket_address(const std::string& host, std::uint16_t port);

// The blocking probe: one TCP connection attempt bounded by `limit`; the
// connection is shut down and closed at once.
bool tcp_port_open(const SocketAddress& addr, std::chrono::milliseconds limit);

}  // namespace qelvo
