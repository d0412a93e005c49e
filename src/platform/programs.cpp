#include "platform/programs.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace qelvo::platform {
namespace fs = std::filesystem;

std::optional<fs::path> find_program_on_path(std::string_view name, std::string_view path_list) {
  std::size_t start = 0;
  while (start <= path_list.size()) {
    auto end = path_list.find(':', start);
    if (end == std::string_view::npos) end = path_list.size();
    auto dir = path_list.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir.front() != '/') continue;  // relative entries are not trusted
    fs::path candidate = fs::path(dir) / name;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> find_program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  return find_program_on_path(name, path ? path : "");
}

}  // namespace qelvo::platform
