/*
 * Creates a uniquely named home, points HOME and the XDG folders at it, and deletes the tree on
 * destruction.
 */
#include "support/temp_home.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace qelvo::test {
namespace fs = std::filesystem;

TempHome::TempHome() {
  std::string tmpl = (fs::temp_directory_path() / "qelvo-home-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  setenv("HOME", path_.c_str(), 1);
  setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1);
}

TempHome::~TempHome() {
  std::error_code ec;
  // Entries in a folder without owner write permission cannot be deleted, so permissions are
  // widened first; nofollow keeps symlink targets untouched.
  for (auto& e : fs::recursive_directory_iterator(path_, ec))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
  fs::remove_all(path_, ec);
}

}  // namespace qelvo::test
