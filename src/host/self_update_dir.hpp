// The self-update folder in the application's local data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace qelvo::self_update {

// <local data folder>/self-update; fails with "io" when the local data folder
// cannot be resolved.
std::expected<std::filesystem::path, std::string> self_update_dir();

// Removes the folder with everything in it, read-only entries included.
// Links are removed themselves, never followed. A missing folder is success;
// any other failure (the path names a file, an entry cannot be removed) is "io",
// and what was removed before it stays removed.
std::expected<void, std::string> remove_self_update_dir(const std::filesystem::path& dir);

}  // namespace qelvo::self_update
