// Ending the application without losing what the page stored: WebKit's
// helper processes write local storage out when the web context lets go of
// them, so the program waits for them before it exits.
#pragma once

#include <chrono>

namespace qelvo::shell {

// True while a WebKit helper process (network process, web process or its
// sandbox) started by this process is still running.
bool web_helpers_running();

// Runs the main loop until the helpers have ended or `limit` has passed;
// answers whether they ended.
bool wait_for_web_helpers(std::chrono::milliseconds limit);

}  // namespace qelvo::shell
