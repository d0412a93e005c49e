#include "discovery/arp.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "util/text.hpp"
#include "lan_scan/lan_interface.hpp"

extern char** environ;

namespace qelvo {

std::optional<ArpPair> parse_proc_arp_line(std::string_view line) {
  auto words = split_words(line);
  if (words.size() < 4) return std::nullopt;
  if (words[3] == "00:00:00:00:00:00") return std::nullopt;
  return ArpPair{std::string(words[0]), ascii_lowercase(words[3])};
}

std::optional<ArpPair> parse_arp_a_line(std::string_view line) {
  auto words = split_words(line);
  if (words.size() < 2) return std::nullopt;
  if (words[0].size() > 15) return std::nullopt;
  auto address = parse_ipv4(words[0]);
  if (!address) return std::nullopt;
  const std::string_view mac = words[1];
  if (mac.size() != 17) return std::nullopt;
  if (std::count_if(mac.begin(), mac.end(), [](char c) { return c == ':' || c == '-'; }) != 5) return std::nullopt;
  if (mac == "ff-ff-ff-ff-ff-ff") return std::nullopt;
  std::string out = ascii_lowercase(mac);
  std::replace(out.begin(), out.end(), '-', ':');
  return ArpPair{ipv4_text(*address), std::move(out)};
}

ArpMap build_arp_map(std::vector<ArpPair> pairs) {
  ArpMap map;
  for (auto& [ip, mac] : pairs) map[std::move(ip)] = std::move(mac);  // later pairs win
  return map;
}

ArpMap parse_proc_arp(std::string_view text) {
  auto lines = split_lines(text);
  std::vector<ArpPair> pairs;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (auto p = parse_proc_arp_line(lines[i])) pairs.push_back(std::move(*p));
  }
  return build_arp_map(std::move(pairs));
}

ArpMap parse_arp_a(std::string_view output) {
  std::vector<ArpPair> pairs;
  for (auto line : split_lines(output)) {
    if (auto p = parse_arp_a_line(line)) pairs.push_back(std::move(*p));
  }
  return build_arp_map(std::move(pairs));
}

namespace {

std::optional<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(buf).str();
}

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Runs the program with empty standard input and answers its standard output,
// read together with standard error until both end. None when it cannot be
// started or does not end in time (then it is killed).
std::optional<std::string> run_capture(const std::vector<std::string>& command, std::chrono::milliseconds timeout) {
  if (command.empty()) return std::nullopt;
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::nullopt;
  Fd out_r{out_pipe[0]}, out_w{out_pipe[1]};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::nullopt;
  Fd err_r{err_pipe[0]}, err_w{err_pipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  out_w.reset();
  err_w.reset();

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string output;
  bool timed_out = false;
  char buf[4096];
  while (out_r.fd >= 0 || err_r.fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd fds[2] = {{out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}};  // a negative fd is skipped
    int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0) {
      if (errno == EINTR) continue;
      timed_out = true;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        (k == 0 ? out_r : err_r).reset();
      } else if (k == 0) {
        output.append(buf, static_cast<std::size_t>(got));
      }
    }
  }
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return std::nullopt;
  return output;
}

}  // namespace

ArpMap read_arp_table(const ArpSources& sources) {
  if (auto text = read_whole_file(sources.table_file); text && is_valid_utf8(*text)) {
    return parse_proc_arp(*text);
  }
  auto output = run_capture(sources.arp_command, sources.arp_timeout);
  if (!output) return {};
  return parse_arp_a(utf8_lossy(*output));
}

}  // namespace qelvo
