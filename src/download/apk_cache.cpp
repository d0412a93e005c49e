#include "download/apk_cache.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "download/download.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace qelvo {
namespace fs = std::filesystem;

std::expected<fs::path, std::string> apk_cache_dir() {
  auto local = platform::local_data_dir();
  if (!local) return std::unexpected(local.error());
  return *local / "apk";
}

bool path_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    // A trailing separator shows up as one empty last component.
    if (f->empty() && std::next(f) == folder.end()) break;
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

std::shared_ptr<ProvenApks> ProvenApks::create(const fs::path& parent) {
  return std::shared_ptr<ProvenApks>(new ProvenApks(parent / "installing", {}));
}

std::shared_ptr<ProvenApks> ProvenApks::for_cache(const fs::path& cache_dir) {
  return std::shared_ptr<ProvenApks>(new ProvenApks(proven_apks_parent(cache_dir) / "installing", cache_dir));
}

std::expected<std::shared_ptr<ProvenApks>, std::string> ProvenApks::open() {
  auto cache_dir = apk_cache_dir();
  if (!cache_dir) return std::unexpected(std::move(cache_dir.error()));
  return for_cache(*cache_dir);
}

namespace {

// A call removes its folder when it ends, so a folder untouched for a day was left by a
// process that died mid-install: its copies are only litter.
void remove_stale_call_folders(const fs::path& base) {
  constexpr auto kStaleAfter = std::chrono::hours(24);
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (auto it = fs::directory_iterator(base, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!it->path().filename().string().starts_with("call-")) continue;
    std::error_code item_ec;
    auto changed = fs::last_write_time(it->path(), item_ec);
    if (!item_ec && now - changed > kStaleAfter) fs::remove_all(it->path(), item_ec);
  }
}

// The digest a cache file name carries: "<64 lowercase hex>.apk".
std::optional<std::string> digest_of_cache_name(const fs::path& file) {
  auto name = file.filename().string();
  constexpr std::string_view suffix = ".apk";
  if (!name.ends_with(suffix)) return std::nullopt;
  auto stem = name.substr(0, name.size() - suffix.size());
  auto canonical = normalize_sha256(stem);
  if (!canonical || *canonical != stem) return std::nullopt;
  return stem;
}

}  // namespace

std::expected<void, std::string> ProvenApks::make_folder() {
  if (!folder_.empty()) return {};
  std::error_code ec;
  fs::create_directories(base_, ec);
  if (ec) return std::unexpected(download_error_message(DownloadError::io(ec.message())));
  remove_stale_call_folders(base_);
  std::string pattern = (base_ / "call-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {  // mode 0700
    return std::unexpected(download_error_message(DownloadError::io(platform::errno_text(errno))));
  }
  folder_ = pattern;
  return {};
}

ProvenApks::~ProvenApks() { clear(); }

void ProvenApks::clear() {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
  folder_.clear();
  copies_.clear();
}

std::expected<fs::path, std::string> ProvenApks::prove(const fs::path& source, std::string_view expected) {
  auto digest = normalize_sha256(expected);
  if (!digest) return std::unexpected(download_error_message(digest.error()));
  std::lock_guard lock(mutex_);
  if (auto it = copies_.find(source); it != copies_.end()) {
    // The same file again: its copy holds the bytes of the first proof.
    if (it->second.digest != *digest)
      return std::unexpected(download_error_message(DownloadError::checksum_mismatch()));
    return it->second.path;
  }
  if (auto made = make_folder(); !made) return std::unexpected(std::move(made.error()));
  // adb wants the ".apk" ending; the counter keeps two sources of one digest apart.
  fs::path copy = folder_ / fmt::format("{}-{}.apk", copies_.size(), *digest);
  auto copied = copy_file_sha256(source, copy, *digest);
  if (!copied) return std::unexpected(download_error_message(copied.error()));
  copies_.emplace(source, Copy{copy, *digest});
  return copy;
}

std::expected<fs::path, std::string> ProvenApks::prove_in_cache(const fs::path& apk, std::string_view expected) {
  return verify_apk_in_cache(apk, cache_dir_, expected, *this);
}

std::expected<fs::path, std::string> ProvenApks::prove_cache_entry(const fs::path& apk) {
  std::error_code ec;
  auto canonical = fs::canonical(apk, ec);
  if (ec || !fs::is_regular_file(canonical, ec)) return std::unexpected(std::string("apk missing"));
  auto cache = fs::canonical(cache_dir_, ec);
  if (ec) return std::unexpected(ec.message());
  if (!path_within(canonical, cache)) return std::unexpected(std::string("apk outside the verified cache"));
  auto digest = digest_of_cache_name(canonical);
  // Only files the cache named by their digest are verified cache entries.
  if (!digest) return std::unexpected(std::string("apk outside the verified cache"));
  return prove(canonical, *digest);
}

std::optional<fs::path> ProvenApks::source_of(const fs::path& copy) const {
  std::lock_guard lock(mutex_);
  for (const auto& [source, made] : copies_) {
    if (made.path == copy) return source;
  }
  return std::nullopt;
}

fs::path proven_apks_parent(const fs::path& cache_dir) {
  fs::path dir = cache_dir;
  if (!dir.has_filename()) dir = dir.parent_path();  // ".../apk/"
  return dir.parent_path();
}

std::expected<fs::path, std::string> verify_apk_in_cache(const fs::path& apk_path, const fs::path& cache_dir,
                                                         std::string_view expected_sha256, ProvenApks& copies) {
  std::error_code ec;
  fs::path apk = fs::canonical(apk_path, ec);
  if (ec) return std::unexpected(std::string("apk missing"));
  fs::path cache = fs::canonical(cache_dir, ec);
  if (ec) return std::unexpected(std::string("apk cache missing"));
  if (!path_within(apk, cache)) return std::unexpected(std::string("apk outside the verified cache"));
  return copies.prove(apk, expected_sha256);
}

}  // namespace qelvo
