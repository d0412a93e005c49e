#include "device/adb_exe/platform_tools.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <system_error>

#include "async/runtime.hpp"

#include "build_config.hpp"

namespace qelvo {
namespace fs = std::filesystem;

PlatformToolsSource configured_platform_tools() {
  if (const char* url = std::getenv("QELVO_PLATFORM_TOOLS_URL")) {
    const char* sha256 = std::getenv("QELVO_PLATFORM_TOOLS_SHA256");
    return PlatformToolsSource{url, sha256 ? sha256 : "", {}, 0};
  }
  return PlatformToolsSource{std::string(config::platform_tools_url),
                             std::string(config::platform_tools_sha256),
                             {},
                             config::platform_tools_size};
}

const std::vector<std::string>& platform_tools_entries() {
  static const std::vector<std::string> entries{"platform-tools/adb"};
  return entries;
}

namespace {

using platform::errno_text;

// `adb version` only prints; a program that takes longer is not the adb wanted.
constexpr platform::Millis kAdbVersionTimeout = std::chrono::seconds(10);

std::string zip_error_text(zip_error_t* e) {
  if (zip_error_code_zip(e) == ZIP_ER_CRC) return "Invalid checksum";
  return zip_error_strerror(e);
}

std::string temporary_name(const std::string& final_name) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format(".{}.{:016x}.tmp", final_name, rng());
}

// MS-DOS's attribute bit of a folder.
constexpr zip_uint32_t kDosFolderAttribute = 0x10;

// Why the entry at `index` is no regular file (a link, a folder, a device), as
// its recorded attributes say; none for a regular file.
std::optional<std::string_view> not_a_regular_file(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return std::nullopt;
  if (system == ZIP_OPSYS_DOS || system == ZIP_OPSYS_WINDOWS_NTFS || system == ZIP_OPSYS_VFAT) {
    if (attributes & kDosFolderAttribute) return "a folder";
    return std::nullopt;
  }
  if (system != ZIP_OPSYS_UNIX) return std::nullopt;
  auto type = (attributes >> 16) & S_IFMT;
  if (type == 0 || type == S_IFREG) return std::nullopt;  // no type recorded: a plain file
  if (type == S_IFLNK) return "a symbolic link";
  if (type == S_IFDIR) return "a folder";
  return "a device or other special file";
}

// Copies one entry to `out` under a temporary name, then gives it its mode and
// renames it. Nothing is left under either name on failure.
std::expected<void, std::string> unpack_entry(zip_t* archive, const std::string& entry, const fs::path& out) {
  zip_int64_t index = zip_name_locate(archive, entry.c_str(), 0);
  if (index < 0) return std::unexpected(std::string("specified file not found in archive"));
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    return std::unexpected(zip_error_text(zip_get_error(archive)));
  }
  if (auto kind = not_a_regular_file(archive, static_cast<zip_uint64_t>(index)))
    return std::unexpected(fmt::format("{} in the archive is {}, not a file", entry, *kind));
  // The reader does not hold an entry to its declared size: this loop does.
  zip_uint64_t limit = kMaxUnpackedEntryBytes;
  if (st.valid & ZIP_STAT_SIZE) {
    if (st.size > limit)
      return std::unexpected(fmt::format("{} in the archive is larger than {} MiB", entry, limit >> 20));
    limit = st.size;
  }

  fs::path tmp = out.parent_path() / temporary_name(out.filename().string());
  auto unpacked = platform::AtomicFile::create(out, std::move(tmp), 0600, true);
  if (!unpacked) return std::unexpected(errno_text(unpacked.error()));
  // Returning a failure ends `unpacked`, which removes the temporary file.
  auto discard = [](std::string why) -> std::expected<void, std::string> { return std::unexpected(std::move(why)); };

  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0),
                                                         zip_fclose);
  if (!file) return discard(zip_error_text(zip_get_error(archive)));
  std::vector<char> buf(64 * 1024);
  zip_uint64_t total = 0;
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), buf.data(), buf.size());
    if (n < 0) return discard(zip_error_text(zip_file_get_error(file.get())));
    if (n == 0) break;
    if (static_cast<zip_uint64_t>(n) > limit - total)
      return discard(fmt::format("{} in the archive holds more than its declared size", entry));
    total += static_cast<zip_uint64_t>(n);
    if (auto written = unpacked->write(buf.data(), static_cast<std::size_t>(n)); !written)
      return discard(errno_text(written.error()));
  }
  if ((st.valid & ZIP_STAT_SIZE) && total != st.size) return discard("Invalid checksum");
  // The unpacked program must be runnable.
  if (auto committed = unpacked->commit({.sync = true, .mode = 0755}); !committed)
    return discard(errno_text(committed.error()));
  return {};
}

}  // namespace

std::expected<fs::path, std::string> extract_platform_tools(const fs::path& archive_path, const fs::path& folder) {
  FILE* file = std::fopen(archive_path.c_str(), "rbe");
  if (file == nullptr) return std::unexpected(errno_text(errno));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);  // owns the file from here
  if (source == nullptr) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    std::fclose(file);
    return std::unexpected(text);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return std::unexpected(text);
  }
  zip_error_fini(&error);
  std::unique_ptr<zip_t, void (*)(zip_t*)> guard(archive, zip_discard);

  for (const auto& entry : platform_tools_entries()) {
    auto name = entry.substr(entry.rfind('/') + 1);
    auto done = unpack_entry(archive, entry, folder / name);
    if (!done) return std::unexpected(done.error());
  }
  guard.reset();
  std::error_code ec;
  fs::remove(archive_path, ec);
  return folder / "adb";
}

std::expected<fs::path, std::string> find_adb_on_path(std::string_view path_list) {
  if (auto found = platform::find_program_on_path("adb", path_list)) return *found;
  return std::unexpected(std::string(
      "adb not found: no platform-tools download is configured for this build and no adb program is on PATH"));
}

std::expected<void, std::string> adb_answers(const fs::path& adb) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(adb, ec))) return std::unexpected(std::string("is missing"));
  auto st = fs::status(adb, ec);
  if (!fs::exists(st)) return std::unexpected(std::string("is a link that leads nowhere"));
  if (fs::is_directory(st)) return std::unexpected(std::string("is a folder"));
  if (!fs::is_regular_file(st)) return std::unexpected(std::string("is not a regular file"));
  if (::access(adb.c_str(), X_OK) != 0) return std::unexpected(std::string("is not executable"));
  auto ran = platform::run_process(adb, {"version"}, kAdbVersionTimeout);
  if (!ran) {
    if (ran.error().kind == platform::ProcessError::Kind::TimedOut)
      return std::unexpected(std::string("did not answer `adb version` in time"));
    return std::unexpected("could not be run: " + ran.error().text);
  }
  std::string_view out(reinterpret_cast<const char*>(ran->stdout_bytes.data()), ran->stdout_bytes.size());
  if (ran->exit_code != 0 || !out.starts_with("Android Debug Bridge"))
    return std::unexpected(std::string("does not answer `adb version` as adb does"));
  return {};
}

namespace {

std::expected<fs::path, std::string> adb_on_this_path() {
  const char* path = std::getenv("PATH");
  return find_adb_on_path(path ? path : "");
}

// Removes an adb that does not answer and says so; answers whether none is left.
bool drop_own_adb(const fs::path& adb, const std::string& why, const AdbSetupLog& log) {
  std::error_code ec;
  fs::remove_all(adb, ec);  // a link is removed, never what it points to
  if (ec) {
    log(fmt::format("the adb at {} {} and could not be removed: {}", adb.string(), why, platform::os_error_text(ec)));
    return false;
  }
  log(fmt::format("the adb at {} {}; it was removed", adb.string(), why));
  return true;
}

asio::awaitable<std::expected<fs::path, std::string>> fetch_platform_tools(fs::path folder,
                                                                           PlatformToolsSource source) {
  auto fetch = download_verified(source.url, source.sha256, folder, source.size, source.download);
  auto archive = co_await std::move(fetch);
  if (!archive) co_return std::unexpected(download_error_message(archive.error()));
  auto unpack = [archive = *archive, folder]() -> std::expected<fs::path, std::string> {
    auto adb = extract_platform_tools(archive, folder);
    // An archive that does not unpack would not unpack the next time either.
    std::error_code ec;
    if (!adb) fs::remove(archive, ec);
    return adb;
  };
  co_return co_await run_blocking(std::move(unpack));
}

}  // namespace

asio::awaitable<std::expected<fs::path, std::string>> prepare_adb(fs::path local_data, PlatformToolsSource source,
                                                                  AdbSetupLog log) {
  if (!log) log = [](const std::string&) {};
  fs::path folder = local_data / "platform-tools";
  fs::path adb = folder / "adb";
  auto check = [adb] { return adb_answers(adb); };
  auto own = co_await run_blocking(std::move(check));
  if (own) co_return adb;
  const std::string why = own.error();
  std::error_code ec;
  bool present = fs::symlink_status(adb, ec).type() != fs::file_type::not_found;
  if (present && !drop_own_adb(adb, why, log)) {
    if (auto on_path = adb_on_this_path()) {
      log(fmt::format("using the adb on PATH at {}", on_path->string()));
      co_return on_path;
    }
  }
  if (!source.configured()) {
    auto on_path = adb_on_this_path();
    if (on_path)
      log(fmt::format("no platform-tools download is configured; using the adb on PATH at {}", on_path->string()));
    co_return on_path;
  }

  auto fetch = fetch_platform_tools(folder, std::move(source));
  auto fetched = co_await std::move(fetch);
  if (fetched) {
    auto check_fetched = [adb] { return adb_answers(adb); };
    auto runs = co_await run_blocking(std::move(check_fetched));
    if (runs) co_return fetched;
    (void)drop_own_adb(adb, "unpacked from platform-tools " + runs.error(), log);
    fetched = std::unexpected("the unpacked adb " + runs.error());
  } else {
    log(fmt::format("platform-tools could not be set up in {}: {}", folder.string(), fetched.error()));
  }
  // Offline, behind a proxy or served the wrong file: an adb on PATH still serves (though
  // it may be too old to pair); the fetch is tried again at the next start.
  if (auto on_path = adb_on_this_path()) {
    log(fmt::format("using the adb on PATH at {}", on_path->string()));
    co_return on_path;
  }
  co_return fetched;
}

}  // namespace qelvo
