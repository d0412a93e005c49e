// Finding a program the way a shell would, without trusting relative PATH entries.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qelvo::platform {

// The first runnable regular file named `name` in the absolute folders of
// `path_list` (a PATH value, entries separated by ':'); relative entries are skipped.
std::optional<std::filesystem::path> find_program_on_path(std::string_view name, std::string_view path_list);

// The same over this process's PATH.
std::optional<std::filesystem::path> find_program_on_path(std::string_view name);

}  // namespace qelvo::platform
