// The network side of simulated TVs (tests/support/lan_tv_responder.py): TCP
// ports that accept, and SSDP answers, in the calling thread's network namespace.
#pragma once

#include <string>

#include "commands/reply.hpp"
#include "support/ready_child.hpp"

namespace qelvo::test {

class LanTvResponder {
 public:
  // Starts the responder with `config` (see the script) and waits for it to be ready.
  // `netns`: a named namespace to run it in; empty for the calling thread's own.
  explicit LanTvResponder(const Json& config, const std::string& netns = {});
  bool ok() const { return child_.ok(); }

 private:
  ReadyChild child_;
};

}  // namespace qelvo::test
