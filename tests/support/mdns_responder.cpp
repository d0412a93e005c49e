#include "support/mdns_responder.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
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
  if (original_ns_fd_ < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0) error_ = "could not enter the test namespace";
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

MdnsLab::Responder::Responder(const MdnsLab& lab, const Json& services) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  std::string script = std::string(QELVO_TESTS_DIR) + "/support/mdns_responder.py";
  std::string services_json = services.dump();
  std::string address = ipv4_text(MdnsLab::responder_address);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execlp("ip", "ip", "netns", "exec", lab.remote_ns_.c_str(), "/usr/bin/python3", script.c_str(), address.c_str(),
             services_json.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  stdin_fd_ = in[1];
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  ok_ = pid_ > 0 && line == "ready";
}

MdnsLab::Responder::~Responder() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

}  // namespace qelvo::test
