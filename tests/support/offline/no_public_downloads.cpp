// Compiled into every test program: the program's built-in platform-tools source is a public
// address, so unless a test names another source, none is used and ensure_adb takes the adb on
// PATH. Children (the application started by a test) inherit the setting.
#include <cstdlib>

namespace {

const bool no_public_downloads = [] {
  ::setenv("QELVO_PLATFORM_TOOLS_URL", "", 0);
  return true;
}();

}  // namespace
