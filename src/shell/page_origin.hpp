// Where the page comes from, and which addresses count as the app's own.
#pragma once

#include <string>
#include <string_view>

namespace qelvo::shell {

// The embedded page, or the local development server when `dev_server`.
std::string start_uri(bool dev_server);

// The only places the window may navigate to: the app origin, and the
// development server's origin when the page comes from it.
bool navigation_allowed(std::string_view uri, bool dev_server);

// The page address as the permission gate sees it: a page of the development
// server counts as the app's own page when the page comes from it.
std::string gate_uri(std::string_view uri, bool dev_server);

// True when the arguments hold `--automation`, which WebKit's WebDriver passes
// when told to (the session's browser options).
bool automation_requested(int argc, char** argv);

// True when QELVO_DEV_SERVER asks for the development server ("1" or "true").
bool dev_server_requested();

}  // namespace qelvo::shell
