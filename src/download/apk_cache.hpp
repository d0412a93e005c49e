// The verified APK cache: the one folder from which APKs are installed on TVs.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace qelvo {

// The local data folder joined with "apk". Does not create it.
std::expected<std::filesystem::path, std::string> apk_cache_dir();

// True when `path` equals `folder` or lies below it, compared component by
// component (both should be canonical).
bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The APKs one install call has proven, as private copies: adb is given a copy,
// never the cache file, so a file swapped in the cache after its proof never
// reaches a TV. The copies live in a folder of the call's own (mode 0700) and
// go with it when the last holder lets go. Thread-safe.
class ProvenApks {
 public:
  // The copies go to a new folder below `parent`/"installing", made at the first proof.
  static std::shared_ptr<ProvenApks> create(const std::filesystem::path& parent);
  ~ProvenApks();
  ProvenApks(const ProvenApks&) = delete;
  ProvenApks& operator=(const ProvenApks&) = delete;

  // Copies `source` while hashing it and answers the copy, proven against
  // `expected`; a source already proven in this call answers its first copy.
  // Blocking. Fails with the digest check's text.
  std::expected<std::filesystem::path, std::string> prove(const std::filesystem::path& source,
                                                          std::string_view expected);
  // Removes the copies now, once no install can still be reading them (the call's last TV
  // is done); the destructor does the same for calls that end early.
  void clear();
  // Empty until the first proof.
  std::filesystem::path folder() const {
    std::lock_guard lock(mutex_);
    return folder_;
  }

 private:
  explicit ProvenApks(std::filesystem::path base) : base_(std::move(base)) {}
  std::expected<void, std::string> make_folder();
  std::filesystem::path base_;
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  struct Copy {
    std::filesystem::path path;
    std::string digest;
  };
  std::map<std::filesystem::path, Copy> copies_;  // by canonical source
};

// Where a call's copies are made: the parent of the cache folder (the local data folder).
std::filesystem::path proven_apks_parent(const std::filesystem::path& cache_dir);

// Proves that `apk_path` lies inside `cache_dir` (after resolving links) and has
// the expected digest, reading it once into a private copy in `copies`.
// Blocking. Returns the copy's path (the one to install) or one of "apk
// missing", "apk cache missing", "apk outside the verified cache" or the digest
// check's text.
std::expected<std::filesystem::path, std::string> verify_apk_in_cache(const std::filesystem::path& apk_path,
                                                                      const std::filesystem::path& cache_dir,
                                                                      std::string_view expected_sha256,
                                                                      ProvenApks& copies);

}  // namespace qelvo
