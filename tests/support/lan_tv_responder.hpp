// The network side of simulated TVs (tests/support/lan_tv_responder.py): TCP
// ports that accept, and SSDP answers, in the calling thread's network namespace.
#pragma once

#include <string>

#include "commands/reply.hpp"

namespace qelvo::test {

class LanTvResponder {
 public:
  // Starts the responder with `config` (see the script) and waits for it to be ready.
  // `netns`: a named namespace to run it in; empty for the calling thread's own.
  explicit LanTvResponder(const Json& config, const std::string& netns = {});
  ~LanTvResponder();  // closes its input and waits for it to end
  LanTvResponder(const LanTvResponder&) = delete;
  LanTvResponder& operator=(const LanTvResponder&) = delete;
  bool ok() const { return ok_; }

 private:
  int pid_ = -1;
  int stdin_fd_ = -1;
  bool ok_ = false;
};

}  // namespace qelvo::test
