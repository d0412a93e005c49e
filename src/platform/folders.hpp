// The application's folders on this system.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace qelvo::platform {

// $XDG_DATA_HOME (else ~/.local/share) joined with the identifier.
std::expected<std::filesystem::path, std::string> local_data_dir();
// $XDG_CONFIG_HOME (else ~/.config) joined with the identifier.
std::expected<std::filesystem::path, std::string> roaming_dir();
// The XDG download folder (user-dirs.dirs), else ~/Downloads.
std::expected<std::filesystem::path, std::string> downloads_dir();

}  // namespace qelvo::platform
