#include "support/lan_tv_responder.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace qelvo::test {

LanTvResponder::LanTvResponder(const Json& config, const std::string& netns) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  const std::string script = std::string(QELVO_TESTS_DIR) + "/support/lan_tv_responder.py";
  const std::string config_text = config.dump();
  std::vector<std::string> words;
  if (!netns.empty()) words = {"ip", "netns", "exec", netns};
  words.insert(words.end(), {"/usr/bin/python3", script, config_text});
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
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

LanTvResponder::~LanTvResponder() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

}  // namespace qelvo::test
