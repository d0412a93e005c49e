#include "support/netns.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

namespace qelvo::test {
namespace {

std::unique_ptr<LanNamespace> g_namespace;
std::string g_skip_reason = "the network namespace was not set up";
std::set<std::uint8_t> g_far_hosts;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

sockaddr_in socket_address(Ipv4 a, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  std::uint32_t n = (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
  sa.sin_addr.s_addr = htonl(n);
  return sa;
}

}  // namespace

FarListener& FarListener::operator=(FarListener&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

FarListener::~FarListener() {
  if (fd_ >= 0) ::close(fd_);
}

bool FarListener::wait_pending(std::chrono::milliseconds limit) {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

bool FarListener::accept_one(std::chrono::milliseconds limit) {
  if (!wait_pending(limit)) return false;
  int c = ::accept(fd_, nullptr, nullptr);
  if (c < 0) return false;
  ::close(c);
  return true;
}

bool LanNamespace::add_far_address(std::uint8_t host) {
  if (g_far_hosts.contains(host)) return true;
  bool ok = run(fmt::format("ip netns exec {} ip addr add 10.77.0.{}/24 dev peer0", far_name_, host));
  if (ok) g_far_hosts.insert(host);
  return ok;
}

bool LanNamespace::route_multicast() {
  return run("ip route replace 224.0.0.0/4 dev eth0") &&
         run(fmt::format("ip netns exec {} ip route replace 224.0.0.0/4 dev peer0", far_name_));
}

bool LanNamespace::add_far_block(const std::string& block) {
  // The far side's ARP requests name its link address, not the block address it sends from, so
  // this side learns no MAC for block addresses.
  return add_far_address(2) &&
         run(fmt::format("ip netns exec {} sysctl -qw net.ipv4.conf.all.arp_announce=2", far_name_)) &&
         run(fmt::format("ip netns exec {} ip route replace local {} dev lo", far_name_, block)) &&
         run(fmt::format("ip route replace {} via 10.77.0.2 dev eth0", block));
}

FarListener LanNamespace::listen_far(std::uint8_t host, std::uint16_t port, int backlog) {
  int fd = -1;
  // Sockets belong to the namespace of the thread that makes them.
  std::thread([&] {
    int ns = ::open(fmt::format("/run/netns/{}", far_name_).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return;
    int rc = ::setns(ns, CLONE_NEWNET);
    ::close(ns);
    if (rc != 0) return;
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    auto sa = socket_address(address(host), port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, backlog) != 0) {
      ::close(s);
      return;
    }
    fd = s;
  }).join();
  return FarListener(fd);
}

int LanNamespace::connect_to(std::uint8_t host, std::uint16_t port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  auto sa = socket_address(address(host), port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

void remove_stale_namespaces(std::string_view prefix) {
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator("/run/netns", ec)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    const std::string pid = rest.substr(0, rest.find('-'));
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!std::filesystem::exists("/proc/" + pid)) run(fmt::format("ip netns del {}", name));
  }
}

LanNamespace* lan_namespace() { return g_namespace.get(); }
const std::string& lan_namespace_skip_reason() { return g_skip_reason; }

void LanNamespaceEnvironment::SetUp() {
  if (::geteuid() != 0) {
    g_skip_reason = "needs root to create network namespaces";
    return;
  }
  std::size_t threads = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
  if (threads != 1) {
    g_skip_reason = "threads were started before the namespace environment";
    return;
  }
  if (::unshare(CLONE_NEWNET) != 0) {
    g_skip_reason = fmt::format("unshare(CLONE_NEWNET) failed: {}", std::strerror(errno));
    return;
  }
  const std::string far = fmt::format("qelvo-far-{}", ::getpid());
  remove_stale_namespaces("qelvo-far-");
  const std::string steps[] = {
      "ip link set lo up",
      fmt::format("ip netns add {}", far),
      "ip link add eth0 type veth peer name peer0",
      fmt::format("ip link set peer0 netns {}", far),
      "ip addr add 10.77.0.1/24 dev eth0",
      "ip link set eth0 up",
      fmt::format("ip netns exec {} ip link set lo up", far),
      fmt::format("ip netns exec {} ip link set peer0 up", far),
  };
  for (const auto& step : steps) {
    if (!run(step)) {
      g_skip_reason = fmt::format("namespace set-up failed at: {}", step);
      run(fmt::format("ip netns del {}", far));
      return;
    }
  }
  g_namespace = std::make_unique<LanNamespace>(far);
}

void LanNamespaceEnvironment::TearDown() {
  if (g_namespace) run(fmt::format("ip netns del {}", g_namespace->far_name()));
  g_namespace.reset();
}

}  // namespace qelvo::test
