// Start-up benchmark (not a test): from starting a process to the sign-in
// form drawn in the page's own font, and the memory of all the processes of
// each once the window is idle, against two floors that load a static page of
// the same size holding the same kind of form:
//   - the bare window (bench_bare_window.c): a C program with a WebKitGTK
//     window and nothing else, given the engine settings the program gives its
//     own web context (sandbox, CPU painting, caches in the application's cache
//     folder). The app's ratios are taken against it.
//   - the engine-defaults window: a WebKitGTK window started from this
//     program, with the sandbox on and the engine's own painting and cache
//     folders, as a second row.
// Each run is a fresh process; the parent measures from spawning it to the
// child's "painted" line (sent by a watcher script in the page, the same in
// every window), then reads the resident memory of the child and
// every process below it.
//
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -wr" bench_startup [rounds]
//   (scripts/bench_startup.sh does this)
//
// Rounds of runs (bare, engine defaults, app) alternate so that machine load
// hits all alike, once with XDG_CACHE_HOME set and once with it unset (the
// usual desktop, where the engine's sandbox sees no cache folder unless the
// program gives it one). One start of each kind comes first and is not
// counted: it fills the caches as the first start on a technician's machine
// does.
//
// The application run does what the program's start does (context, GTK,
// window, bridge, page from the embedded files); the child then reports where
// its time went: its own steps and the page's navigation and resource timings.
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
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

// The page is painted once the sign-in form is there in its own font (the
// page's web font in the weights the form uses, or the static page's system
// font) and two frames have gone by. A script put in at the document's start
// watches for that and then tells the window through a message handler, so
// nothing asks the page in the meantime: the measuring adds no work of its
// own to the page's start.
bool g_with_calls = false;
const char* kWatchScript = R"(
(() => {
  const seen = {};
  const painted = async (form) => {
    const at = performance.now();
    const family = getComputedStyle(form).fontFamily;
    if (family.includes('Plus Jakarta Sans')) {
      const faces = ['400 15px', '600 13px', '700 22px'].map(f => `${f} "Plus Jakarta Sans"`);
      if (!faces.every(f => document.fonts.check(f, 'Masuk'))) {
        await Promise.all(faces.map(f => document.fonts.load(f, 'Masuk')));
      }
    }
    const fonts = performance.now();
    await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
    const timed = async (name) => {
      if (!window.__QELVO__ || !withCalls) return -1;
      const t0 = performance.now();
      try { await window.__QELVO__.invoke(name, {}); } catch (e) {}
      return Math.round(performance.now() - t0);
    };
    const calls = { secure_get: await timed('secure_get'), secure_status: await timed('secure_status'),
                    platform_info: await timed('platform_info') };
    const nav = performance.getEntriesByType('navigation')[0];
    window.webkit.messageHandlers.benchPainted.postMessage(JSON.stringify({
      first: seen.first, restoring: seen.restoring, form: Math.round(at), fonts: Math.round(fonts),
      now: Math.round(performance.now()), calls,
      response: nav ? Math.round(nav.responseEnd) : -1,
      interactive: nav ? Math.round(nav.domInteractive) : -1,
      dcl: nav ? Math.round(nav.domContentLoadedEventEnd) : -1 }));
  };
  const note = () => {
    const at = Math.round(performance.now());
    if (seen.first === undefined && document.querySelector('#root > *')) seen.first = at;
    if (seen.restoring === undefined && document.querySelector('.restoring')) seen.restoring = at;
    const form = document.querySelector('form[data-screen="login"]');
    if (form && !seen.form) {
      seen.form = true;
      void painted(form);
    }
  };
  new MutationObserver(note).observe(document, { subtree: true, childList: true });
})();)";

void painted(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  static bool once = false;
  if (once) return;
  once = true;
  mark("painted");
  JSCValue* v = webkit_javascript_result_get_js_value(result);
  gchar* s = jsc_value_to_string(v);
  std::string line = "painted";
  for (auto& [what, at] : g_marks) line += fmt::format(" {}={:.0f}", what, at);
  std::printf("%s page=%s\n", line.c_str(), s);
  std::fflush(stdout);
  g_free(s);
  // the window stays, idle, until the parent ends it
}

// Watches `view`'s next document; called before that document starts.
void watch(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  const std::string script =
      std::string("const withCalls = ") + (g_with_calls ? "true" : "false") + ";\n" + kWatchScript;
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler(content, "benchPainted");
  g_signal_connect(content, "script-message-received::benchPainted", G_CALLBACK(painted), nullptr);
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
    qelvo::shell::set_engine_environment();
    auto context = qelvo::shell::build_app_context();
    if (!context) return 3;
    mark("context");
    if (!gtk_init_check(nullptr, nullptr)) return 2;
    mark("gtk");
    auto* state = new qelvo::AppState();
    auto window = qelvo::shell::open_main_window(*state, context->icon_png);
    if (!window) return 4;
    watch((*window)->web_view());
    gtk_widget_show_all((*window)->window());
    mark("window");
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
    watch(view);
    const std::string html = static_page(embedded_page_size());
    webkit_web_view_load_html(view, html.c_str(), "file:///bench/");
    gtk_widget_show_all(win);
    mark("window");
  }
  g_timeout_add_seconds(
      60, [](gpointer) -> gboolean { _exit(5); }, nullptr);
  gtk_main();
  return 0;
}

struct Memory {
  double rss_mib = 0;  // resident memory of the child and every process below it
  double pss_mib = 0;  // the same with shared pages divided among their users
  double web_mib = 0;  // the web process alone (resident)
};

struct Run {
  double total_ms;
  std::string line;
  Memory memory;
};

// The child and every process below it (the engine's helpers, the sandbox).
std::vector<pid_t> process_tree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> links;  // pid, parent
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::FILE* f = std::fopen((entry.path() / "stat").c_str(), "r");
    if (!f) continue;
    char buf[1024];
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* close = std::strrchr(buf, ')');
    int ppid = 0;
    if (close && std::sscanf(close + 1, " %*c %d", &ppid) == 1) links.emplace_back(std::stoi(name), ppid);
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (auto [pid, ppid] : links)
      if (ppid == tree[i]) tree.push_back(pid);
  return tree;
}

double kib_field(const std::string& text, const char* field) {
  auto at = text.find(field);
  return at == std::string::npos ? 0 : std::atof(text.c_str() + at + std::strlen(field));
}

std::string read_text(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return {};
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

Memory memory_of(pid_t root) {
  Memory m;
  for (pid_t pid : process_tree(root)) {
    const std::string rollup = read_text(fmt::format("/proc/{}/smaps_rollup", pid));
    const double rss = kib_field(rollup, "\nRss:") / 1024, pss = kib_field(rollup, "\nPss:") / 1024;
    m.rss_mib += rss;
    m.pss_mib += pss;
    if (read_text(fmt::format("/proc/{}/comm", pid)).starts_with("WebKitWebProces")) m.web_mib += rss;
  }
  return m;
}

double g_idle_seconds = 3;

// One start of `argv`: spawn to the child's "painted" line; then, once the
// window has been idle a while, the memory of all its processes; then the child ends.
Run spawn_run(std::vector<std::string> args, char** env) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env) != 0) std::exit(1);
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
  Memory memory;
  if (!out.empty()) {
    usleep(static_cast<useconds_t>(g_idle_seconds * 1e6));
    memory = memory_of(pid);
  }
  const auto tree = process_tree(pid);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  if (out.empty()) std::fprintf(stderr, "%s run failed (status %d)\n", args.back().c_str(), status);
  // Let the engine's helpers of this start go before the next one begins.
  auto alive = [&] { return std::any_of(tree.begin() + 1, tree.end(), [](pid_t p) { return kill(p, 0) == 0; }); };
  for (int i = 0; i < 250 && alive(); ++i) usleep(20'000);
  return {total, out.substr(0, out.find('\n')), memory};
}

// The three kinds of start.
struct Starts {
  std::string self, bare;

  Run child(const char* mode, char** env, bool with_calls = false) const {
    std::vector<std::string> args{self, "--child", mode};
    if (with_calls) args.emplace_back("calls");
    return spawn_run(std::move(args), env);
  }
  Run bare_window(char** env) const { return spawn_run({bare, std::to_string(embedded_page_size())}, env); }
};

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

void report_line(const char* what, const std::vector<double>& v, const char* unit) {
  auto s = spread(v);
  std::printf("  %-34s min %7.2f  median %7.2f  max %7.2f %s\n", what, s.min, s.median, s.max, unit);
}

// The environment of the children: this one's, with XDG_CACHE_HOME set to
// `cache` or taken out.
std::vector<std::string> child_env(const std::string& cache) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("XDG_CACHE_HOME=")) env.emplace_back(*e);
  if (!cache.empty()) env.push_back("XDG_CACHE_HOME=" + cache);
  return env;
}

// The figures of one kind of start over all rounds.
struct Series {
  std::vector<double> ms, rss, pss, web;
  void add(const Run& r) {
    ms.push_back(r.total_ms);
    rss.push_back(r.memory.rss_mib);
    pss.push_back(r.memory.pss_mib);
    web.push_back(r.memory.web_mib);
  }
};

std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < a.size(); ++i) out.push_back(a[i] / b[i]);
  return out;
}

void run_mode(const Starts& starts, const char* name, const std::string& cache, int rounds) {
  auto strings = child_env(cache);
  std::vector<char*> env;
  for (auto& e : strings) env.push_back(e.data());
  env.push_back(nullptr);
  std::printf("== %s\n", name);
  starts.bare_window(env.data());
  starts.child("minimal", env.data());
  starts.child("app", env.data());
  Series bare, minimal, app;
  for (int i = 0; i < rounds; ++i) {
    Run b = starts.bare_window(env.data());
    Run m = starts.child("minimal", env.data());
    Run a = starts.child("app", env.data());
    std::printf(
        "round %d: bare %.0f ms %.0f MiB, engine defaults %.0f ms %.0f MiB, app %.0f ms %.0f MiB\n"
        "  bare: %s\n  engine defaults: %s\n  app: %s\n",
        i + 1, b.total_ms, b.memory.rss_mib, m.total_ms, m.memory.rss_mib, a.total_ms, a.memory.rss_mib, b.line.c_str(),
        m.line.c_str(), a.line.c_str());
    std::fflush(stdout);
    bare.add(b);
    minimal.add(m);
    app.add(a);
  }
  std::printf("%s, %d rounds:\n", name, rounds);
  report_line("bare: launch to sign-in form", bare.ms, "ms");
  report_line("engine defaults: launch to form", minimal.ms, "ms");
  report_line("app: launch to sign-in form", app.ms, "ms");
  report_line("app / bare, per round", ratios(app.ms, bare.ms), "x");
  report_line("app / engine defaults, per round", ratios(app.ms, minimal.ms), "x");
  report_line("bare: memory, all processes", bare.rss, "MiB");
  report_line("engine defaults: memory, all", minimal.rss, "MiB");
  report_line("app: memory, all processes", app.rss, "MiB");
  report_line("bare: web process", bare.web, "MiB");
  report_line("app: web process", app.web, "MiB");
  report_line("app / bare memory, per round", ratios(app.rss, bare.rss), "x");
  report_line("the same by proportional share", ratios(app.pss, bare.pss), "x");
  report_line("app / engine defaults memory", ratios(app.rss, minimal.rss), "x");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") {
    g_with_calls = argc >= 4;
    return child(argv[2]);
  }
  const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string self = std::filesystem::absolute(argv[0]).string();
  const Starts starts{self, (std::filesystem::path(self).parent_path() / "bench_bare_window").string()};
  if (const char* idle = std::getenv("QELVO_BENCH_IDLE_SECONDS")) g_idle_seconds = std::atof(idle);
  // A private home, kept for all runs (the engine's caches warm up as on a
  // technician's machine). The script gives the session bus its own home too.
  char base[] = "/tmp/qelvo-bench-startup-XXXXXX";
  if (!mkdtemp(base)) return 1;
  std::filesystem::path home = base;
  for (const char* sub : {"home", "cache", "data", "config", "runtime"})
    std::filesystem::create_directories(home / sub);
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  setenv("HOME", (home / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  unsetenv("MESA_SHADER_CACHE_DIR");
  unsetenv("MESA_SHADER_CACHE_DISABLE");

  run_mode(starts, "XDG_CACHE_HOME unset", "", rounds);
  run_mode(starts, "XDG_CACHE_HOME set", (home / "cache").string(), rounds);
  // One more start that also times the page's first bridge calls, once painted.
  auto strings = child_env("");
  std::vector<char*> env;
  for (auto& e : strings) env.push_back(e.data());
  env.push_back(nullptr);
  std::printf("bridge calls after the sign-in form: %s\n", starts.child("app", env.data(), true).line.c_str());
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
