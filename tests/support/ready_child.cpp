/*
 * Runs a helper with its input and output on pipes, and uses its first output line as the start
 * signal and the closing of its input as the stop signal.
 */
#include "support/ready_child.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qelvo::test {

ReadyChild::ReadyChild(std::vector<std::string> words, const std::string& netns) {
  if (!netns.empty()) words.insert(words.begin(), {"ip", "netns", "exec", netns});
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int in[2], out[2];
  // dup2 clears close-on-exec on descriptors 0 and 1 only, so no other child inherits stdin's
  // write end and delays its end-of-file.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execvp(argv[0], argv.data());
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

ReadyChild::~ReadyChild() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

}  // namespace qelvo::test
