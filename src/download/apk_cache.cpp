#include "download/apk_cache.hpp"

#include "download/download.hpp"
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

std::expected<fs::path, std::string> verify_apk_in_cache(const fs::path& apk_path, const fs::path& cache_dir,
                                                         std::string_view expected_sha256) {
  std::error_code ec;
  fs::path apk = fs::canonical(apk_path, ec);
  if (ec) return std::unexpected(std::string("apk missing"));
  fs::path cache = fs::canonical(cache_dir, ec);
  if (ec) return std::unexpected(std::string("apk cache missing"));
  if (!path_within(apk, cache)) return std::unexpected(std::string("apk outside the verified cache"));
  auto proven = verify_file_sha256(apk, expected_sha256);
  if (!proven) return std::unexpected(download_error_message(proven.error()));
  return apk;
}

}  // namespace qelvo
