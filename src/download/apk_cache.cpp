#include "download/apk_cache.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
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
  return std::shared_ptr<ProvenApks>(new ProvenApks(parent / "installing"));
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
