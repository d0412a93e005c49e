// Release APKs of the TV app for tests: the simulated TV reads an APK file
// that holds a JSON object as its package name and versions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qelvo::test {

// The content of an APK of the TV app at this versionCode.
std::string tv_app_apk_content(std::uint64_t version_code);

// Writes it into `folder` as "<sha256>.apk", the way the verified cache names
// files (creating the folder), and answers its path and digest.
struct CachedApk {
  std::filesystem::path path;
  std::string sha256;
};
CachedApk write_cached_apk(const std::filesystem::path& folder, std::uint64_t version_code);

}  // namespace qelvo::test
