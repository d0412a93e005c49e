/*
 * Builds the start address, leaves the navigation decision to is_app_origin and looks for the
 * automation switch.
 */
#include "shell/page_origin.hpp"

#include "app_config.hpp"
#include "commands/permissions.hpp"

namespace qelvo::shell {

std::string start_uri() { return std::string(config::app_origin) + "/index.html"; }

bool navigation_allowed(std::string_view uri) { return is_app_origin(uri); }

bool automation_requested(int argc, char** argv) {
  // Starts after the program name; only an exact match counts.
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::string_view(argv[i]) == "--automation") return true;
  }
  return false;
}

}  // namespace qelvo::shell
