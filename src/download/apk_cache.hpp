// The verified APK cache: the one folder from which APKs are installed on TVs.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qelvo {

// The local data folder joined with "apk". Does not create it.
std::expected<std::filesystem::path, std::string> apk_cache_dir();

// True when `path` equals `folder` or lies below it, compared component by
// component (both should be canonical).
bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// Proves that `apk_path` lies inside `cache_dir` (after resolving links) and has
// the expected digest. Blocking. Returns the canonical APK path or one of
// "apk missing", "apk cache missing", "apk outside the verified cache" or the
// digest check's text.
std::expected<std::filesystem::path, std::string> verify_apk_in_cache(const std::filesystem::path& apk_path,
                                                                      const std::filesystem::path& cache_dir,
                                                                      std::string_view expected_sha256);

}  // namespace qelvo
