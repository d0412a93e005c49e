// The desktop window that shows the page and carries its command calls.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "commands/app_state.hpp"
#include "shell/window.hpp"

namespace qelvo::shell {

// Opens the main window on `state`, its calls going to the command table and
// the back end's events to its page, and starts opening the session store's
// connection meanwhile. GTK must be initialised; the caller shows it.
std::expected<std::unique_ptr<MainWindow>, std::string> open_main_window(AppState& state, std::string icon_png,
                                                                         bool automation = false);

// Starts the application and runs the window's event loop; returns its exit code.
int run_app(int argc, char** argv);

}  // namespace qelvo::shell
