// A two-namespace network for mDNS tests: the test process works in one
// namespace, a real responder (python3-zeroconf) answers from the other, the
// two joined by a veth pair whose ends are both called eth0.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "commands/reply.hpp"
#include "net/lan_interface.hpp"
#include "support/ready_child.hpp"

namespace qelvo::test {

class MdnsLab {
 public:
  static constexpr Ipv4 local_address{10, 77, 0, 1};
  static constexpr Ipv4 responder_address{10, 77, 0, 2};
  static constexpr Ipv4 quiet_address{10, 78, 0, 1};  // a second local interface where nobody answers

  // Builds the namespaces and moves the calling thread into the local one
  // (threads it starts later inherit it). `error()` says why when it could not.
  MdnsLab();
  ~MdnsLab();  // moves the thread back and removes both namespaces
  const std::string& error() const { return error_; }
  bool ok() const { return error_.empty(); }

  // A responder announcing `services` (see mdns_responder.py) until destroyed:
  // from this lab's far side, or from the named namespace `netns` where it
  // sends from the local address `bind`.
  class Responder {
   public:
    Responder(const MdnsLab& lab, const Json& services);
    Responder(const std::string& netns, Ipv4 bind, const Json& services);
    bool ok() const { return child_.ok(); }

   private:
    ReadyChild child_;
  };

 private:
  std::string local_ns_, remote_ns_;
  int original_ns_fd_ = -1;
  std::string error_;
};

}  // namespace qelvo::test
