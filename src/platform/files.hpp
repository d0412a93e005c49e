// Owned file descriptors, complete writes and whole-file replacement, and the
// texts of system errors.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace qelvo::platform {

// The system's text of an errno value, e.g. "No such file or directory".
std::string errno_text(int err);
// The same with the number: "No such file or directory (os error 2)".
std::string os_error_text(int err);
// os_error_text for a system error code; any other code's own message.
std::string os_error_text(const std::error_code& ec);

// A file descriptor closed when its owner ends.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset();
  // Closes now and answers the close's errno (0 when it succeeded or there was nothing to close).
  int close();

 private:
  int fd_ = -1;
};

// Writes all `size` bytes, going on after partial writes and interruptions.
// The error is the errno of the write that failed.
std::expected<void, int> write_all(int fd, const void* data, std::size_t size);
inline std::expected<void, int> write_all(int fd, std::string_view bytes) {
  return write_all(fd, bytes.data(), bytes.size());
}

// A file written under a temporary name beside its target and renamed onto
// the target only once it is complete, so a reader sees the old file or the
// new one, never a part. Until commit succeeds, the temporary file is removed
// when the object ends.
class AtomicFile {
 public:
  // Creates `temporary` (which must not exist when `exclusive`) with `mode`.
  static std::expected<AtomicFile, int> create(std::filesystem::path target, std::filesystem::path temporary,
                                               mode_t mode, bool exclusive);
  AtomicFile(AtomicFile&& o) noexcept
      : target_(std::move(o.target_)),
        temporary_(std::move(o.temporary_)),
        fd_(std::move(o.fd_)),
        done_(std::exchange(o.done_, true)) {}
  AtomicFile& operator=(AtomicFile&&) = delete;
  ~AtomicFile();

  int fd() const { return fd_.get(); }
  std::expected<void, int> write(const void* data, std::size_t size) { return write_all(fd_.get(), data, size); }
  std::expected<void, int> write(std::string_view bytes) { return write_all(fd_.get(), bytes); }

  struct Commit {
    bool sync = true;  // flush to the disk before the rename
    mode_t mode = 0;   // when not 0, the file's mode is set to it before the rename
  };
  // Flushes, closes and renames onto the target. On failure the temporary file is removed.
  std::expected<void, int> commit(Commit how);
  std::expected<void, int> commit() { return commit(Commit{}); }

 private:
  AtomicFile(std::filesystem::path target, std::filesystem::path temporary, UniqueFd fd)
      : target_(std::move(target)), temporary_(std::move(temporary)), fd_(std::move(fd)) {}
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  UniqueFd fd_;
  bool done_ = false;
};

}  // namespace qelvo::platform
