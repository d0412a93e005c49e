// A helper process for tests that prints "ready" once it is set up and runs
// until its standard input closes.
#pragma once

#include <string>
#include <vector>

namespace qelvo::test {

class ReadyChild {
 public:
  // Starts `argv` (looked up on PATH) and waits for its first output line;
  // ok() when that line is "ready". A non-empty `netns` runs it in that
  // named network namespace.
  explicit ReadyChild(std::vector<std::string> argv, const std::string& netns = {});
  ~ReadyChild();  // closes its input and waits for it to end
  ReadyChild(const ReadyChild&) = delete;
  ReadyChild& operator=(const ReadyChild&) = delete;
  bool ok() const { return ok_; }

 private:
  int pid_ = -1;
  int stdin_fd_ = -1;
  bool ok_ = false;
};

}  // namespace qelvo::test
