#include "platform/folders.hpp"

#include <cstdlib>
#include <fstream>

#include "app_config.hpp"

namespace qelvo::platform {
namespace fs = std::filesystem;
namespace {

std::expected<fs::path, std::string> home_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::unexpected(std::string("home folder not known"));
  return fs::path(home);
}

// An absolute XDG variable, else HOME joined with the fallback.
std::expected<fs::path, std::string> xdg_base(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (v != nullptr && *v == '/') return fs::path(v);
  auto home = home_dir();
  if (!home) return home;
  return *home / fallback;
}

}  // namespace

std::expected<fs::path, std::string> local_data_dir() {
  auto base = xdg_base("XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return *base / std::string(config::identifier);
}

std::expected<fs::path, std::string> roaming_dir() {
  auto base = xdg_base("XDG_CONFIG_HOME", ".config");
  if (!base) return base;
  return *base / std::string(config::identifier);
}

std::expected<fs::path, std::string> downloads_dir() {
  auto home = home_dir();
  if (!home) return home;
  auto config = xdg_base("XDG_CONFIG_HOME", ".config");
  if (config) {
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      const std::string key = "XDG_DOWNLOAD_DIR=";
      if (line.rfind(key, 0) != 0) continue;
      std::string value = line.substr(key.size());
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (value.rfind("$HOME", 0) == 0) {
        value = home->string() + value.substr(5);
      }
      // A download folder equal to the home folder itself means "not set".
      if (!value.empty() && value.front() == '/' && fs::path(value) != *home) return fs::path(value);
      break;
    }
  }
  return *home / "Downloads";
}

}  // namespace qelvo::platform
