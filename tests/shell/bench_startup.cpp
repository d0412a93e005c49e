// Start-up benchmark (not a test): from starting a process to the first paint
// of the sign-in screen, against a minimal WebKitGTK window that loads a
// static page of the same size. Each run is a fresh process; the parent
// measures from spawning it to the child's "painted" line.
//
//   dbus-run-session -- xvfb-run -a bench_startup [runs]   (scripts/bench_startup.sh does this)
//
// The application run does what the program's start does (context, GTK,
// window, bridge, page from the embedded files); the child then reports where
// its time went: its own steps and the page's navigation and resource timings.
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "commands/app_state.hpp"
#include "shell/app_context.hpp"
#include "shell/embedded.hpp"
#include "shell/shell.hpp"
#include "shell/window.hpp"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point g_start;
std::vector<std::pair<std::string, double>> g_marks;

double ms_since_start() { return std::chrono::duration<double, std::milli>(Clock::now() - g_start).count(); }
void mark(const char* what) { g_marks.emplace_back(what, ms_since_start()); }

// The page is painted once the condition holds and two frames have gone by.
bool g_with_calls = false;
const char* kPaintedScript = R"(
  const form = document.querySelector('form[data-screen="login"]');
  if (!form) return null;
  const seen = performance.now();
  await document.fonts.ready;
  const fonts = performance.now();
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  const timed = async (name) => {
    if (!window.__QELVO__ || !withCalls) return -1;
    const t0 = performance.now();
    try { await window.__QELVO__.invoke(name, {}); } catch (e) {}
    return Math.round(performance.now() - t0);
  };
  const calls = { secure_get: await timed('secure_get'), secure_status: await timed('secure_status'), platform_info: await timed('platform_info') };
  const nav = performance.getEntriesByType('navigation')[0];
  const res = performance.getEntriesByType('resource').map(e => `${e.name.split('/').pop()} ${e.startTime.toFixed(0)}-${e.responseEnd.toFixed(0)}`);
  return JSON.stringify({ form: Math.round(seen), fonts: Math.round(fonts), now: Math.round(performance.now()), calls,
                          dcl: nav ? Math.round(nav.domContentLoadedEventEnd) : -1, res });)";

struct Poll {
  WebKitWebView* view;
  bool busy = false;
  bool done = false;
};

gboolean poll(gpointer data) {
  auto* p = static_cast<Poll*>(data);
  if (p->done) return G_SOURCE_REMOVE;
  if (p->busy) return G_SOURCE_CONTINUE;
  p->busy = true;
  static const std::string script =
      std::string("const withCalls = ") + (g_with_calls ? "true" : "false") + ";\n" + kPaintedScript;
  webkit_web_view_call_async_javascript_function(
      p->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer data) {
        auto* p = static_cast<Poll*>(data);
        p->busy = false;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
        if (v && jsc_value_is_string(v)) {
          mark("painted");
          gchar* s = jsc_value_to_string(v);
          std::string detail = s;
          g_free(s);
          p->done = true;
          std::string line = "painted";
          for (auto& [what, at] : g_marks) line += fmt::format(" {}={:.0f}", what, at);
          std::printf("%s page=%s\n", line.c_str(), detail.c_str());
          std::fflush(stdout);
          _exit(0);
        }
        if (v) g_object_unref(v);
      },
      p);
  return G_SOURCE_CONTINUE;
}

// A static page of `size` bytes holding the same kind of form.
std::string static_page(std::size_t size) {
  std::string page =
      "<!doctype html><html lang=\"id\"><head><meta charset=\"utf-8\"><title>Qelvo Installer</title></head>"
      "<body><main><h1>Masuk</h1><form data-screen=\"login\"><h2>Login teknisi</h2>"
      "<label>Email <input type=\"email\"></label><label>Kata sandi <input type=\"password\"></label>"
      "<button>Masuk</button></form></main><!--";
  if (page.size() + 4 < size) page.append(size - page.size() - 4, 'x');
  page += "--></body></html>";
  return page;
}

std::size_t embedded_page_size() {
  std::size_t total = 0;
  for (const auto& f : qelvo::shell::embedded_web_files()) {
    if (!f.path.ends_with(".woff") && !f.path.ends_with(".woff2")) total += f.size;
  }
  return total;
}

int child(const std::string& mode) {
  g_start = Clock::now();
  if (mode == "app") {
    auto context = qelvo::shell::build_app_context();
    if (!context) return 3;
    mark("context");
    if (!gtk_init_check(nullptr, nullptr)) return 2;
    mark("gtk");
    auto* state = new qelvo::AppState();
    auto window = qelvo::shell::open_main_window(*state, context->icon_png);
    if (!window) return 4;
    gtk_widget_show_all((*window)->window());
    mark("window");
    static Poll p{(*window)->web_view()};
    g_timeout_add(4, poll, &p);
    window->release();
  } else {
    if (!gtk_init_check(nullptr, nullptr)) return 2;
    mark("gtk");
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1100, 760);
    WebKitWebContext* ctx = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(ctx, TRUE);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    const std::string html = static_page(embedded_page_size());
    webkit_web_view_load_html(view, html.c_str(), "file:///bench/");
    gtk_widget_show_all(win);
    mark("window");
    static Poll p{view};
    g_timeout_add(4, poll, &p);
  }
  g_timeout_add_seconds(60, [](gpointer) -> gboolean { _exit(5); }, nullptr);
  gtk_main();
  return 0;
}

struct Run {
  double total_ms;
  std::string line;
};

Run spawn_child(const char* self, const char* mode, bool with_calls = false) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char* argv[] = {const_cast<char*>(self), const_cast<char*>("--child"), const_cast<char*>(mode),
                  with_calls ? const_cast<char*>("calls") : nullptr, nullptr};
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) != 0) std::exit(1);
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) {
    out.append(buf, static_cast<std::size_t>(n));
    if (out.find('\n') != std::string::npos) break;
  }
  double total = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  if (out.empty()) std::fprintf(stderr, "%s run failed (status %d)\n", mode, status);
  return {total, out.substr(0, out.find('\n'))};
}

void report(const char* mode, std::vector<Run>& runs) {
  std::vector<double> t;
  for (auto& r : runs) t.push_back(r.total_ms);
  std::sort(t.begin(), t.end());
  std::printf("%-8s median %6.0f ms  min %6.0f  max %6.0f  (%zu runs)\n", mode, t[t.size() / 2], t.front(), t.back(), t.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") {
    g_with_calls = argc >= 4;
    return child(argv[2]);
  }
  const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 9;
  // A private home, kept for all runs (the engine's caches warm up as on a
  // technician's machine). The script gives the session bus its own home too.
  char base[] = "/tmp/qelvo-bench-startup-XXXXXX";
  if (!mkdtemp(base)) return 1;
  std::filesystem::path home = base;
  for (const char* sub : {"home", "cache", "data", "config", "runtime"}) std::filesystem::create_directories(home / sub);
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  setenv("HOME", (home / "home").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);

  std::vector<Run> app, minimal;
  for (int i = 0; i < runs; ++i) {  // interleaved, so machine load hits both alike
    minimal.push_back(spawn_child(argv[0], "minimal"));
    app.push_back(spawn_child(argv[0], "app"));
    std::printf("run %d: minimal %.0f ms, app %.0f ms\n  minimal: %s\n  app: %s\n", i + 1, minimal.back().total_ms,
                app.back().total_ms, minimal.back().line.c_str(), app.back().line.c_str());
    std::fflush(stdout);
  }
  // One more start that also times the page's first bridge calls, once painted.
  std::printf("bridge calls after the first paint: %s\n", spawn_child(argv[0], "app", true).line.c_str());
  report("minimal", minimal);
  report("app", app);
  std::vector<double> a, m;
  for (auto& r : app) a.push_back(r.total_ms);
  for (auto& r : minimal) m.push_back(r.total_ms);
  std::sort(a.begin(), a.end());
  std::sort(m.begin(), m.end());
  std::printf("ratio of medians: %.2f\n", a[a.size() / 2] / m[m.size() / 2]);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
