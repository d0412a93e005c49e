// A temporary home folder for one test: HOME and the XDG folders point into
// it while it lives, and it is removed (read-only entries included) at the end.
#pragma once

#include <filesystem>

namespace qelvo::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  // The home folder; XDG_DATA_HOME is data/ and XDG_CONFIG_HOME is config/ below it.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qelvo::test
