#include "device/adb_exe/platform_tools.hpp"
#include "platform/files.hpp"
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

std::string zip_error_text(zip_error_t* e) {
  if (zip_error_code_zip(e) == ZIP_ER_CRC) return "Invalid checksum";
  return zip_error_strerror(e);
}

std::string temporary_name(const std::string& final_name) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format(".{}.{:016x}.tmp", final_name, rng());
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

namespace {

std::expected<fs::path, std::string> adb_on_this_path() {
  const char* path = std::getenv("PATH");
  return find_adb_on_path(path ? path : "");
}

asio::awaitable<std::expected<fs::path, std::string>> fetch_platform_tools(fs::path folder,
                                                                           PlatformToolsSource source) {
  auto fetch = download_verified(source.url, source.sha256, folder, source.size, source.download);
  auto archive = co_await std::move(fetch);
  if (!archive) co_return std::unexpected(download_error_message(archive.error()));
  auto unpack = [archive = *archive, folder] { return extract_platform_tools(archive, folder); };
  co_return co_await run_blocking(std::move(unpack));
}

}  // namespace

asio::awaitable<std::expected<fs::path, std::string>> prepare_adb(fs::path local_data, PlatformToolsSource source) {
  fs::path folder = local_data / "platform-tools";
  fs::path adb = folder / "adb";
  std::error_code ec;
  auto st = fs::status(adb, ec);
  if (!ec && fs::exists(st)) co_return adb;
  if (!source.configured()) co_return adb_on_this_path();

  auto fetch = fetch_platform_tools(folder, std::move(source));
  auto fetched = co_await std::move(fetch);
  if (fetched) co_return fetched;
  // Offline, behind a proxy or served the wrong file: an adb on PATH still serves (though
  // it may be too old to pair); the fetch is tried again at the next start.
  if (auto on_path = adb_on_this_path()) co_return on_path;
  co_return fetched;
}

}  // namespace qelvo
