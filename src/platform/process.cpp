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
#include <condition_variable>
#include <cstring>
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
  // Counts `n` more bytes of both streams; answers the count so far.
  std::size_t add(std::size_t n) { return total_.fetch_add(n) + n; }

 private:
  std::atomic<std::size_t> total_{0};
  std::atomic<bool> raised_{false};
  UniqueFd fd_;
};

// One output stream as its reader thread fills it. The run takes the bytes once: at the end of
// the stream, or when it stops draining; what the reader reads after that is dropped.
struct Stream {
  std::mutex mutex;
  std::condition_variable changed;
  Bytes bytes;
  bool ended = false;
  bool taken = false;
};

// Reads the pipe to its end on a thread of its own. Nobody joins the thread: it ends with the
// pipe. Past `limit` bytes it stops reading, drops what it read and raises `overflow`.
// With `joined`, the limit counts the bytes of both streams together.
std::shared_ptr<Stream> spawn_pipe_reader(UniqueFd pipe, std::size_t limit, bool joined,
                                          std::shared_ptr<Overflow> overflow) {
  auto stream = std::make_shared<Stream>();
  try {
    std::thread([fd = pipe.release(), stream, limit, joined, overflow = std::move(overflow)] {
      UniqueFd owned(fd);
      std::uint8_t buf[16384];
      while (true) {
        ssize_t n = ::read(owned.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of stream or a read error: keep what was read
        std::lock_guard lock(stream->mutex);
        if (stream->taken) continue;
        const auto counted =
            joined ? overflow->add(static_cast<std::size_t>(n)) : stream->bytes.size() + static_cast<std::size_t>(n);
        if (counted > limit) {
          Bytes().swap(stream->bytes);
          overflow->raise();
          break;
        }
        stream->bytes.insert(stream->bytes.end(), buf, buf + n);
      }
      std::lock_guard lock(stream->mutex);
      stream->ended = true;
      stream->changed.notify_all();
    }).detach();
  } catch (...) {
    stream->ended = true;  // no thread: this pipe counts as empty
  }
  return stream;
}

// Waits until the stream has ended or `until` has come, then takes what was read so far.
Bytes take_pipe_output(Stream& stream, Clock::time_point until) {
  std::unique_lock lock(stream.mutex);
  stream.changed.wait_until(lock, until, [&] { return stream.ended; });
  stream.taken = true;
  return std::move(stream.bytes);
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

// The child leads a process group of its own, and whatever it started without leaving that group
// ends with it. Called before the child is reaped, so that its id still names this group and no
// other. adb's server leaves the group (it starts a session of its own) and lives on.
void end_group(pid_t pid) {
  ::kill(-pid, SIGKILL);  // fails only when all of it has ended meanwhile: fine
}

void end_group_and_reap(pid_t pid) {
  end_group(pid);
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
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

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
  auto out_stream = spawn_pipe_reader(std::move(out_pipe->read), options.output_limit, options.joined_limit, overflow);
  auto err_stream = spawn_pipe_reader(std::move(err_pipe->read), options.output_limit, options.joined_limit, overflow);

  if (in_pipe) {
    in_pipe->read.reset();
    auto written = write_all(in_pipe->write.get(), *options.stdin_data);
    // EPIPE: the child ended without reading; its output says why.
    if (!written && written.error() != EPIPE) {
      end_group_and_reap(pid);
      return std::unexpected(ProcessError::input_failed(errno_text(written.error())));
    }
    in_pipe->write.reset();
  }

  auto deadline = start + options.kill_after.value_or(timeout);
  int err = 0;
  switch (wait_for_exit(pid, deadline, *overflow, err)) {
    case Waited::Overflow: end_group_and_reap(pid); return std::unexpected(ProcessError::output_too_large());
    case Waited::Failed: end_group_and_reap(pid); return std::unexpected(ProcessError::not_run(errno_text(err)));
    case Waited::Deadline:
      end_group_and_reap(pid);
      return std::unexpected(ProcessError::timed_out(
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(timeout).count())));
    case Waited::Exited: break;
  }
  // The child has ended: what it wrote is in the pipes. A process it started may hold them open,
  // so they are drained for a short while only, and that process ends with the child's group.
  ProcessOutput output;
  auto drained = Clock::now() + options.pipe_grace;
  output.stdout_bytes = take_pipe_output(*out_stream, drained);
  output.stderr_bytes = take_pipe_output(*err_stream, drained);
  end_group(pid);
  auto status = reap(pid);
  if (!status) return std::unexpected(ProcessError::not_run(errno_text(status.error())));
  output.exit_code = exit_code_of(*status);
  // The child may have ended right after writing too much.
  if (overflow->raised()) return std::unexpected(ProcessError::output_too_large());
  return output;
}

}  // namespace qelvo::platform
