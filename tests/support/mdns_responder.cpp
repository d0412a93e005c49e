#include "support/mdns_responder.hpp"
#include "support/netns.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qelvo::test {
namespace {

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace

MdnsLab::MdnsLab() {
  if (::geteuid() != 0) {
    error_ = "needs root to create network namespaces";
    return;
  }
  if (run("/usr/bin/python3 -c 'import zeroconf'") != 0) {
    error_ = "python3-zeroconf is not installed";
    return;
  }
  remove_stale_namespaces("qelvo-mdns-");
  local_ns_ = fmt::format("qelvo-mdns-{}-a", ::getpid());
  remote_ns_ = fmt::format("qelvo-mdns-{}-b", ::getpid());
  const std::vector<std::string> steps = {
      fmt::format("ip netns add {}", local_ns_),
      fmt::format("ip netns add {}", remote_ns_),
      fmt::format("ip -n {} link add eth0 type veth peer name eth0 netns {}", local_ns_, remote_ns_),
      fmt::format("ip -n {} addr add {}/24 dev eth0", local_ns_, ipv4_text(local_address)),
      fmt::format("ip -n {} addr add {}/24 dev eth0", remote_ns_, ipv4_text(responder_address)),
      fmt::format("ip -n {} link set eth0 up", local_ns_),
      fmt::format("ip -n {} link set eth0 up", remote_ns_),
      fmt::format("ip -n {} link set lo up", local_ns_),
      fmt::format("ip -n {} link set lo up", remote_ns_),
      fmt::format("ip -n {} link add quiet0 type veth peer name quiet1", local_ns_),
      fmt::format("ip -n {} link set quiet1 up", local_ns_),
      fmt::format("ip -n {} link set quiet0 up", local_ns_),
      fmt::format("ip -n {} addr add {}/24 dev quiet0", local_ns_, ipv4_text(quiet_address)),
      fmt::format("ip -n {} route add 224.0.0.0/4 dev eth0", remote_ns_),
  };
  for (const auto& step : steps) {
    if (run(step) != 0) {
      error_ = "could not set up the test network: " + step;
      return;
    }
  }
  original_ns_fd_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  int target = ::open(fmt::format("/run/netns/{}", local_ns_).c_str(), O_RDONLY | O_CLOEXEC);
  if (original_ns_fd_ < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0)
    error_ = "could not enter the test namespace";
  if (target >= 0) ::close(target);
}

MdnsLab::~MdnsLab() {
  if (original_ns_fd_ >= 0) {
    ::setns(original_ns_fd_, CLONE_NEWNET);
    ::close(original_ns_fd_);
  }
  if (!local_ns_.empty()) run(fmt::format("ip netns del {}", local_ns_));
  if (!remote_ns_.empty()) run(fmt::format("ip netns del {}", remote_ns_));
}

MdnsLab::Responder::Responder(const MdnsLab& lab, const Json& services)
    : Responder(lab.remote_ns_, MdnsLab::responder_address, services) {}

MdnsLab::Responder::Responder(const std::string& netns, Ipv4 bind, const Json& services)
    : child_({"/usr/bin/python3", std::string(QELVO_TESTS_DIR) + "/support/mdns_responder.py", ipv4_text(bind),
              services.dump()},
             netns) {}

}  // namespace qelvo::test
