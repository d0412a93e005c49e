/*
 * Looks through /proc for this process's WebKit children and keeps a GLib main loop running until
 * they are gone or the time is up. wait_for_web_helpers checks once directly and then every 20 ms,
 * with one callback that shares the loop, deadline and result through a local struct.
 */
#include "shell/shutdown.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qelvo::shell {

bool web_helpers_running() {
  const long self = static_cast<long>(getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    // A process that ended since the listing leaves an empty text and is skipped here.
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
    // A zombie has already ended and only awaits reaping; counting it could hold the wait until
    // the limit.
    if (ppid != self || state == 'Z' || state == 'X') continue;
    if (comm.starts_with("WebKit") || comm == "bwrap") return true;
  }
  return false;
}

bool wait_for_web_helpers(std::chrono::milliseconds limit) {
  struct Wait {
    GMainLoop* loop;
    gint64 deadline;
    bool ended = false;
  } wait{g_main_loop_new(nullptr, FALSE), g_get_monotonic_time() + limit.count() * 1000};
  auto check = +[](gpointer data) -> gboolean {
    auto* w = static_cast<Wait*>(data);
    w->ended = !web_helpers_running();
    if (w->ended || g_get_monotonic_time() >= w->deadline) {
      g_main_loop_quit(w->loop);
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  };
  // Quitting a loop before it runs has no effect, so the loop is entered only if this first check
  // wants to continue.
  if (check(&wait) == G_SOURCE_CONTINUE) {
    g_timeout_add(20, check, &wait);
    g_main_loop_run(wait.loop);
  }
  g_main_loop_unref(wait.loop);
  return wait.ended;
}

}  // namespace qelvo::shell
