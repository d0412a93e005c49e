#include "shell/shell.hpp"

#include <cstdio>

namespace qelvo::shell {

int run_app(int, char**) {
  std::fprintf(stderr, "Qelvo Installer: the window is not part of this build yet\n");
  return 1;
}

}  // namespace qelvo::shell
