// Getting the adb program: the application's own platform-tools folder, filled
// from the published platform-tools archive, else the adb found on PATH.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "download/download.hpp"

namespace qelvo {

// Where the platform-tools archive comes from. An empty address: no archive is
// fetched and the adb on PATH is used.
struct PlatformToolsSource {
  std::string url;
  std::string sha256;
  DownloadOptions download;
  std::uint64_t size = 0;  // the archive's byte count; 0: not tested

  bool configured() const { return !url.empty(); }
};

// The archive of this build (its address, digest and size), unless the
// environment names another: QELVO_PLATFORM_TOOLS_URL (when set, even empty)
// and QELVO_PLATFORM_TOOLS_SHA256 replace the build's source, size untested.
PlatformToolsSource configured_platform_tools();

// The archive entries taken; each becomes the file named after its last "/".
const std::vector<std::string>& platform_tools_entries();

// The most bytes an unpacked entry may have; the real adb is a few MiB.
inline constexpr std::uint64_t kMaxUnpackedEntryBytes = 64ull << 20;

// Unpacks the entries into `folder`, each under a temporary name first: its
// CRC-32 is checked, it is given its mode and only then renamed into place.
// Only regular files are taken; links, folders and devices are refused. An
// entry is written up to its declared size, which may not pass
// kMaxUnpackedEntryBytes; more is refused and nothing of it is kept.
// Deletes the archive after success. Blocking. Returns the adb path.
std::expected<std::filesystem::path, std::string> extract_platform_tools(const std::filesystem::path& archive,
                                                                         const std::filesystem::path& folder);

// The first executable regular file named "adb" in the folders of `path_list`
// (a PATH value).
std::expected<std::filesystem::path, std::string> find_adb_on_path(std::string_view path_list);

// Whether `adb` is a program that answers `adb version` as adb does: a
// regular file (a link to one counts) that runs. The failure says why not.
// Blocking.
std::expected<void, std::string> adb_answers(const std::filesystem::path& adb);

// Told, one line each, why the application's own adb was not used.
using AdbSetupLog = std::function<void(const std::string& line)>;

// Makes sure an adb program is present and answers its path: the one in
// `local_data`/platform-tools when it answers (see adb_answers; one that does
// not is removed), else the archive fetched, proven and unpacked there, else
// the adb on PATH. When neither is there, the failure is the fetch's text (or,
// with no archive configured, that no adb was found).
asio::awaitable<std::expected<std::filesystem::path, std::string>> prepare_adb(std::filesystem::path local_data,
                                                                               PlatformToolsSource source,
                                                                               AdbSetupLog log = {});

}  // namespace qelvo
