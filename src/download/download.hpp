// The verified downloader: fetches one file over HTTPS, proves it by its
// SHA-256 digest (and optionally its exact size) and stores it under a name
// made from that digest, so a stored file is either complete and proven or absent.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace qelvo {

struct DownloadError {
  enum class Kind { Download, ChecksumMismatch, SizeMismatch, InvalidSha256, HttpsOnly, Io };
  Kind kind = Kind::Download;
  std::string detail;          // Download: client text without the address; Io: system text
  std::uint64_t expected = 0;  // SizeMismatch
  std::uint64_t got = 0;       // SizeMismatch

  static DownloadError download(std::string text) { return {Kind::Download, std::move(text), 0, 0}; }
  static DownloadError checksum_mismatch() { return {Kind::ChecksumMismatch, {}, 0, 0}; }
  static DownloadError size_mismatch(std::uint64_t expected, std::uint64_t got) {
    return {Kind::SizeMismatch, {}, expected, got};
  }
  static DownloadError invalid_sha256() { return {Kind::InvalidSha256, {}, 0, 0}; }
  static DownloadError https_only() { return {Kind::HttpsOnly, {}, 0, 0}; }
  static DownloadError io(std::string text) { return {Kind::Io, std::move(text), 0, 0}; }
};

std::string download_error_message(const DownloadError& e);

template <class T>
using DownloadResult = std::expected<T, DownloadError>;

// Trims Unicode white space, lower-cases ASCII letters and accepts exactly
// 64 characters of 0-9a-f.
DownloadResult<std::string> normalize_sha256(std::string_view text);

// Proves a file on disk against a digest in any form normalize_sha256 accepts.
// Blocking; changes nothing on disk.
DownloadResult<void> verify_file_sha256(const std::filesystem::path& path, std::string_view expected);

// Copies `source` to the new file `copy` (mode 0600; an existing file is refused) while hashing
// the bytes copied, and keeps the copy only when they have the expected digest. Blocking. The
// copy then holds exactly the proven bytes, whatever happens to `source` afterwards.
DownloadResult<void> copy_file_sha256(const std::filesystem::path& source, const std::filesystem::path& copy,
                                      std::string_view expected);

// Client settings of one download.
struct DownloadOptions {
  // Trust anchors (a PEM file) used instead of the system trust store. Empty:
  // the system trust store. The application never sets it.
  std::filesystem::path ca_file;
  std::chrono::seconds connect_timeout{30};
  // The transfer is abandoned when it moves less than one byte per second for this long.
  std::chrono::seconds stall_timeout{60};
  // The whole transfer is abandoned at its deadline, so a server that trickles just above the
  // stall floor cannot hold a download for hours: with a known size, `deadline_base` plus the
  // time the size takes at `deadline_floor_rate` bytes per second; otherwise `deadline_unsized`.
  std::chrono::seconds deadline_base{300};
  std::uint64_t deadline_floor_rate = 16 * 1024;
  std::chrono::seconds deadline_unsized{3600};
};

// The overall deadline of a transfer of `size` bytes (0: not known).
std::chrono::seconds download_deadline(std::uint64_t size, const DownloadOptions& options);

// The target file name for a canonical digest: "<digest>.apk".
std::string download_target_name(std::string_view canonical_digest);

// Blocking form of download_verified.
DownloadResult<std::filesystem::path> download_verified_blocking(std::string_view url, std::string_view expected,
                                                                 const std::filesystem::path& folder,
                                                                 std::uint64_t size,
                                                                 const DownloadOptions& options = {});

// Fetches `url` into `folder` as "<digest>.apk" unless a proven file of that name
// is already there. `size` 0: the size is not tested. Runs on the blocking pool.
asio::awaitable<DownloadResult<std::filesystem::path>> download_verified(std::string url, std::string expected,
                                                                         std::filesystem::path folder,
                                                                         std::uint64_t size,
                                                                         DownloadOptions options = {});

}  // namespace qelvo
