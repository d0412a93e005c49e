// The verified APK cache: the one folder from which APKs are installed on TVs.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
  // The copies of one install call on the cache folder `cache_dir` (apk_cache_dir, or a test's
  // own), made beside it.
  static std::shared_ptr<ProvenApks> for_cache(const std::filesystem::path& cache_dir);
  // for_cache of this user's cache folder; fails with that folder's error.
  static std::expected<std::shared_ptr<ProvenApks>, std::string> open();
  ~ProvenApks();
  ProvenApks(const ProvenApks&) = delete;
  ProvenApks& operator=(const ProvenApks&) = delete;

  // Copies `source` while hashing it and answers the copy, proven against
  // `expected`; a source already proven in this call answers its first copy.
  // Blocking. Fails with the digest check's text.
  std::expected<std::filesystem::path, std::string> prove(const std::filesystem::path& source,
                                                          std::string_view expected);
  // verify_apk_in_cache of `apk` in the call's cache folder, proven against `expected`.
  std::expected<std::filesystem::path, std::string> prove_in_cache(const std::filesystem::path& apk,
                                                                   std::string_view expected);
  // A cache entry proven against the digest its name carries: the file exists ("apk missing"),
  // the cache folder resolves (the system's text), the file lies inside it and is named
  // "<sha256>.apk" as the cache names its files (else "apk outside the verified cache").
  std::expected<std::filesystem::path, std::string> prove_cache_entry(const std::filesystem::path& apk);
  // The file `copy` was made from (canonical), none for a path that is no copy of this call.
  // Texts name it: the copies are gone by the time anyone reads them.
  std::optional<std::filesystem::path> source_of(const std::filesystem::path& copy) const;
  // Removes the copies now, once no install can still be reading them (the call's last TV
  // is done); the destructor does the same for calls that end early.
  void clear();
  // Empty until the first proof.
  std::filesystem::path folder() const {
    std::lock_guard lock(mutex_);
    return folder_;
  }

 private:
  ProvenApks(std::filesystem::path base, std::filesystem::path cache_dir)
      : base_(std::move(base)), cache_dir_(std::move(cache_dir)) {}
  std::expected<void, std::string> make_folder();
  std::filesystem::path base_;
  std::filesystem::path cache_dir_;  // empty when made by create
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
