// The command permission gate in front of the dispatcher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelvo {

struct CallOrigin {
  std::string window_label;  // label of the calling window
  std::string page_uri;      // current URI of the calling web view
  bool main_frame = true;    // the call comes from the top-level document
};

// "allow-<name with _ as ->" and "deny-..." for each command.
std::vector<std::string> permission_identifiers();

// The names the window `main` may call (every command and the event commands), sorted.
const std::vector<std::string>& granted_commands();

// True when the page is the application's own (the asset origin).
bool is_app_origin(std::string_view uri);

// Only the main frame of window `main` on the app's own origin, and only the granted names.
bool call_permitted(const CallOrigin& origin, std::string_view command);

}  // namespace qelvo
