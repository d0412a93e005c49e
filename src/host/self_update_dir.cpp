#include "host/self_update_dir.hpp"

#include "platform/folders.hpp"

namespace qelvo::self_update {
namespace fs = std::filesystem;
namespace {

const std::string io_failure = "io";

// Removes one entry; an entry that is already gone counts as removed.
bool remove_tree(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  if (ec) return ec == std::errc::no_such_file_or_directory;
  if (st.type() == fs::file_type::directory) {
    // A folder without write permission cannot give up its entries.
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::directory_iterator it(p, ec);
    if (ec) return ec == std::errc::no_such_file_or_directory;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (!remove_tree(it->path())) return false;
    }
    if (ec) return false;
  }
  fs::remove(p, ec);
  return !ec || ec == std::errc::no_such_file_or_directory;
}

}  // namespace

std::expected<fs::path, std::string> self_update_dir() {
  auto local = platform::local_data_dir();
  if (!local) return std::unexpected(io_failure);
  return *local / "self-update";
}

std::expected<void, std::string> remove_self_update_dir(const fs::path& dir) {
  std::error_code ec;
  auto st = fs::symlink_status(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return {};
    return std::unexpected(io_failure);
  }
  // A link in place of the folder goes itself; a plain file is not a folder.
  if (st.type() != fs::file_type::directory && st.type() != fs::file_type::symlink) return std::unexpected(io_failure);
  if (!remove_tree(dir)) return std::unexpected(io_failure);
  return {};
}

}  // namespace qelvo::self_update
