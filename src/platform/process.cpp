#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/files.hpp"

extern char** environ;

namespace qelvo::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Writes to a pipe whose reader has gone must fail with EPIPE, not end the program.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

struct Pipe {
  UniqueFd read, write;
};

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Raised by a reader whose stream went past the output limit; wakes the waiting run.
class Overflow {
 public:
  Overflow() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  void raise() {
    raised_.store(true);
    if (fd_.valid()) {
      std::uint64_t one = 1;
      (void)!::write(fd_.get(), &one, sizeof one);
    }
  }
  bool raised() const { return raised_.load(); }
  int fd() const { return fd_.get(); }

 private:
  std::atomic<bool> raised_{false};
  UniqueFd fd_;
};

// Reads the pipe to its end on a thread of its own and hands the bytes over once. Nobody joins
// the thread: when the run stops waiting, the bytes go nowhere and the thread ends with the pipe.
// Past `limit` bytes it stops reading, drops what it read and raises `overflow`.
std::future<Bytes> spawn_pipe_reader(UniqueFd pipe, std::size_t limit, std::shared_ptr<Overflow> overflow) {
  auto promise = std::make_shared<std::promise<Bytes>>();
  auto future = promise->get_future();
  try {
    std::thread([fd = pipe.release(), promise, limit, overflow = std::move(overflow)] {
      UniqueFd owned(fd);
      Bytes bytes;
      std::uint8_t buf[16384];
      while (true) {
        ssize_t n = ::read(owned.get(), buf, sizeof buf);
        if (n > 0) {
          if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            Bytes().swap(bytes);
            overflow->raise();
            break;
          }
          bytes.insert(bytes.end(), buf, buf + n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          break;  // end of stream or a read error: keep what was read
        }
      }
      promise->set_value(std::move(bytes));
    }).detach();
  } catch (...) {
    // No thread: this pipe counts as empty.
  }
  return future;
}

Bytes recv_pipe_output(std::future<Bytes>& f, Millis grace) {
  if (!f.valid()) return {};
  try {
    if (f.wait_for(grace) != std::future_status::ready) return {};
    return f.get();
  } catch (...) {
    return {};  // the reader ended without sending
  }
}

std::uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 1;
}

// Reaps the child, retrying when a signal interrupts the wait.
std::expected<int, int> reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return status;
}

void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);  // fails only when it has ended meanwhile: fine, it is reaped below
  (void)reap(pid);
}

enum class Waited { Exited, Deadline, Overflow, Failed };

// Waits until the child has ended, the deadline has come or a reader has overflowed, without
// reaping the child. A pidfd makes the wait a single timed poll; kernels without one fall back
// to short sleeps.
Waited wait_for_exit(pid_t pid, Clock::time_point deadline, const Overflow& overflow, int& err) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    UniqueFd guard(pidfd);
    while (true) {
      if (overflow.raised()) return Waited::Overflow;
      auto left = std::chrono::ceil<Millis>(deadline - Clock::now()).count();
      if (left <= 0) return Waited::Deadline;
      pollfd p[2] = {{pidfd, POLLIN, 0}, {overflow.fd(), POLLIN, 0}};
      int r = ::poll(p, overflow.fd() >= 0 ? 2 : 1, left > 60000 ? 60000 : static_cast<int>(left));
      if (overflow.raised()) return Waited::Overflow;
      if (r > 0 && (p[0].revents & POLLIN)) return Waited::Exited;
      if (r < 0 && errno != EINTR) {
        err = errno;
        return Waited::Failed;
      }
    }
  }
  auto pause = std::chrono::microseconds(200);
  while (true) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      err = errno;
      return Waited::Failed;
    }
    if (overflow.raised()) return Waited::Overflow;
    if (info.si_pid == pid) return Waited::Exited;
    if (Clock::now() >= deadline) return Waited::Deadline;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args, Millis timeout,
                          const RunOptions& options) {
  ignore_sigpipe_once();
  auto out_pipe = make_pipe();
  auto err_pipe = make_pipe();
  if (!out_pipe || !err_pipe)
    return std::unexpected(ProcessError::not_run(errno_text(out_pipe ? err_pipe.error() : out_pipe.error())));
  std::optional<Pipe> in_pipe;
  if (options.stdin_data) {
    auto p = make_pipe();
    if (!p) return std::unexpected(ProcessError::not_run(errno_text(p.error())));
    in_pipe = std::move(*p);
  }

  SpawnSetup setup;
  if (in_pipe)
    posix_spawn_file_actions_adddup2(&setup.actions, in_pipe->read.get(), 0);
  else
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_pipe->write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err_pipe->write.get(), 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The child (and adb's server, which it may start) holds no other descriptor of ours.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#endif
  // The child starts with default signal handling and an empty mask, whatever this process set.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string path = program.string();
  std::vector<char*> argv;
  argv.push_back(path.data());
  std::vector<std::string> arg_copies(args);
  for (auto& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (rc != 0) return std::unexpected(ProcessError::not_run(errno_text(rc)));
  auto start = Clock::now();

  // Only the child keeps the write ends and the input's read end.
  out_pipe->write.reset();
  err_pipe->write.reset();
  auto overflow = std::make_shared<Overflow>();
  auto out_future = spawn_pipe_reader(std::move(out_pipe->read), options.output_limit, overflow);
  auto err_future = spawn_pipe_reader(std::move(err_pipe->read), options.output_limit, overflow);

  if (in_pipe) {
    in_pipe->read.reset();
    auto written = write_all(in_pipe->write.get(), *options.stdin_data);
    // EPIPE: the child ended without reading; its output says why.
    if (!written && written.error() != EPIPE) {
      kill_and_reap(pid);
      return std::unexpected(ProcessError::input_failed(errno_text(written.error())));
    }
    in_pipe->write.reset();
  }

  auto deadline = start + options.kill_after.value_or(timeout);
  int err = 0;
  switch (wait_for_exit(pid, deadline, *overflow, err)) {
    case Waited::Overflow: kill_and_reap(pid); return std::unexpected(ProcessError::output_too_large());
    case Waited::Failed: kill_and_reap(pid); return std::unexpected(ProcessError::not_run(errno_text(err)));
    case Waited::Deadline:
      kill_and_reap(pid);
      return std::unexpected(ProcessError::timed_out(
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(timeout).count())));
    case Waited::Exited: break;
  }
  auto status = reap(pid);
  if (!status) return std::unexpected(ProcessError::not_run(errno_text(status.error())));

  ProcessOutput output;
  output.exit_code = exit_code_of(*status);
  output.stdout_bytes = recv_pipe_output(out_future, options.pipe_grace);
  output.stderr_bytes = recv_pipe_output(err_future, options.pipe_grace);
  // The child may have ended right after writing too much.
  if (overflow->raised()) return std::unexpected(ProcessError::output_too_large());
  return output;
}

}  // namespace qelvo::platform
