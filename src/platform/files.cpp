#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qelvo::platform {

std::string errno_text(int err) { return std::strerror(err); }

std::string os_error_text(int err) { return fmt::format("{} (os error {})", errno_text(err), err); }

std::string os_error_text(const std::error_code& ec) {
  return ec.category() == std::generic_category() || ec.category() == std::system_category() ? os_error_text(ec.value())
                                                                                             : ec.message();
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  int fd = release();
  return ::close(fd) == 0 ? 0 : errno;
}

std::expected<void, int> write_all(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, at, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<AtomicFile, int> AtomicFile::create(std::filesystem::path target, std::filesystem::path temporary,
                                                  mode_t mode, bool exclusive) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  UniqueFd fd(::open(temporary.c_str(), flags, mode));
  if (!fd.valid()) return std::unexpected(errno);
  return AtomicFile(std::move(target), std::move(temporary), std::move(fd));
}

AtomicFile::~AtomicFile() {
  if (!done_ && !temporary_.empty()) discard();
}

void AtomicFile::discard() {
  fd_.reset();
  ::unlink(temporary_.c_str());
  done_ = true;
}

std::expected<void, int> AtomicFile::commit(Commit how) {
  auto failed = [this](int err) -> std::expected<void, int> {
    discard();
    return std::unexpected(err);
  };
  if (how.sync && ::fsync(fd_.get()) != 0) return failed(errno);
  if (how.mode != 0 && ::fchmod(fd_.get(), how.mode) != 0) return failed(errno);
  if (int err = fd_.close(); err != 0) return failed(err);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return failed(errno);
  done_ = true;
  return {};
}

}  // namespace qelvo::platform
