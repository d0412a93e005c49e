// The desktop window that shows the page and carries its command calls.
#pragma once

namespace qelvo::shell {

// Starts the application and runs the window's event loop; returns its exit code.
int run_app(int argc, char** argv);

}  // namespace qelvo::shell
