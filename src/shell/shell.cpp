#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <fmt/format.h>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

#include "app_config.hpp"
#include "commands/app_state.hpp"
#include "commands/dispatcher.hpp"
#include "commands/events.hpp"
#include "host/session_store.hpp"
#include "shell/app_context.hpp"
#include "shell/page_origin.hpp"
#include "shell/shutdown.hpp"
#include "shell/window.hpp"

namespace qelvo::shell {
namespace {

[[noreturn]] void fail(const std::string& text, int code) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(nullptr);
  _exit(code);
}

AppContext context_or_exit() {
  std::optional<std::expected<AppContext, std::string>> result;
  auto started = run_on_large_stack([&] {
    try {
      result = build_app_context();
    } catch (const std::exception& e) {
      result = std::unexpected(std::string(e.what()));
    }
  });
  if (!started) fail(started.error(), 101);
  if (!result || !*result) {
    fail(fmt::format("{}: the application context could not be built: {}", config::product_name,
                     result ? result->error() : "no result"),
         101);
  }
  return std::move(**result);
}

}  // namespace

std::expected<std::unique_ptr<MainWindow>, std::string> open_main_window(AppState& state, std::string icon_png,
                                                                         bool automation) {
  // The page's first call asks the session store; its connection is opened
  // while the window and the page load.
  (void)session_store().open_ahead();
  auto window = MainWindow::open(state, WindowOptions{dispatch_command, std::move(icon_png), automation});
  if (!window) return window;
  auto channel = (*window)->bridge().shared_channel();
  set_event_sink(
      [channel](const std::string& event, const std::string& payload) { channel->push_event(event, payload); });
  return window;
}

int run_app(int argc, char** argv) {
  // Before anything else (it also sets the allocator, which must come before
  // the first thread): the context is built on a thread of its own, and GTK,
  // the session store and the engine start more threads, which read the
  // environment while they run.
  set_engine_environment();
  AppContext context = context_or_exit();
  const bool automation = automation_requested(argc, argv);
  const std::string run_error = fmt::format("error while running {}", config::product_name);

  if (!gtk_init_check(&argc, &argv)) {
    fail(run_error + ": no display to open the window on (is DISPLAY or WAYLAND_DISPLAY set?)", 101);
  }
  // The window's class (WM_CLASS, the Wayland app id) is the identifier, the
  // name of the desktop entry, so desktops group the window with its entry.
  const std::string name(config::identifier);
  g_set_prgname(name.c_str());
  gdk_set_program_class(name.c_str());

  // Lives until the process ends; detached command tasks keep using it.
  auto* state = new AppState();
  auto window = open_main_window(*state, std::move(context.icon_png), automation);
  if (!window) fail(fmt::format("{}: {}", run_error, window.error()), 101);

  int exit_code = 0;
  g_signal_connect((*window)->window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  gtk_widget_show_all((*window)->window());
  gtk_main();

  // The window is gone. Let WebKit write out what the page stored (its
  // network process does so when the web context lets go of it) before the
  // process ends; a helper that hangs does not keep the program alive.
  release_web_context();
  wait_for_web_helpers(std::chrono::seconds(5));

  // End here, without running destructors that detached command tasks may
  // still be using.
  std::fflush(nullptr);
  _exit(exit_code);
}

}  // namespace qelvo::shell
