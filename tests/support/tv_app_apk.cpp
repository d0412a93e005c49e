/*
 * Produces the JSON that stands for an APK and stores it under its own digest.
 */
#include "support/tv_app_apk.hpp"

#include <fmt/format.h>

#include "support/https_server.hpp"

namespace qelvo::test {

// Doubled braces are fmt's escape for literal ones. Version code 10400 gives versionName
// "1.0.400", as 10400 % 1000 is 400.
std::string tv_app_apk_content(std::uint64_t version_code) {
  return fmt::format(R"({{"package": "dev.korumex.iptv", "versionCode": {}, "versionName": "1.0.{}"}})", version_code,
                     version_code % 1000);
}

CachedApk write_cached_apk(const std::filesystem::path& folder, std::uint64_t version_code) {
  auto content = tv_app_apk_content(version_code);
  auto digest = sha256_hex(content);
  std::filesystem::create_directories(folder);
  auto path = folder / (digest + ".apk");
  write_file(path, content);
  return {path, digest};
}

}  // namespace qelvo::test
