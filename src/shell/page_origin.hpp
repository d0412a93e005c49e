// Where the page comes from, and which addresses count as the app's own.
#pragma once

#include <string>
#include <string_view>

namespace qelvo::shell {

// The embedded page.
std::string start_uri();

// The only place the window may navigate to: the app origin.
bool navigation_allowed(std::string_view uri);

// True when the arguments hold `--automation`, which WebKit's WebDriver passes
// when told to (the session's browser options).
bool automation_requested(int argc, char** argv);

}  // namespace qelvo::shell
