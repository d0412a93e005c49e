#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <mutex>
#include <utility>

#include "app_config.hpp"
#include "async/runtime.hpp"
#include "platform/folders.hpp"
#include "shell/asset_server.hpp"
#include "shell/page_origin.hpp"

namespace qelvo::shell {

// Runs the queued replies and events in the page, on the main loop. Owned by
// the window; idle callbacks hold it weakly so a closed window is never touched.
struct Drainer {
  WebKitWebView* view;
  std::shared_ptr<PageChannel> channel;

  void run() {
    for (const auto& script : channel->take_scripts()) {
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }
};

namespace {

const std::string scheme(config::asset_scheme);

void serve_request(WebKitURISchemeRequest* request, gpointer) {
  AssetResponse r = serve_asset(webkit_uri_scheme_request_get_uri(request));
  const gsize length = r.body.size();
  GBytes* bytes = g_bytes_new_static(r.body.data(), length);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), r.reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

WebKitWebContext* shared_context = nullptr;

// The web process's memory limit: it releases caches from a third of it on,
// and collects its script heap from a half. The engine measures the process's
// own written pages (its heaps, the script heap, decoded images), not the
// resident libraries: about 150-220 MiB while a day of screenshots, tabs and
// runs goes on, which a limit of 1 GiB (releasing from 341 MiB) never reached.
constexpr guint kWebProcessMemoryLimitMiB = 600;

// The application's own cache folder, where the engine keeps its caches.
std::string app_cache_dir() {
  const char* cache = g_get_user_cache_dir();
  return cache ? std::string(cache) + "/" + std::string(config::identifier) : std::string();
}

// The shader cache folder the driver was pointed at, which the web process's
// sandbox has to open; empty when the environment chose for itself.
std::string shader_cache_dir;

// The GL shader cache of the sandboxed web process: with XDG_CACHE_HOME
// unset the driver keeps its cache under the account's home as the password
// database names it, a folder the sandbox does not open, so it compiled every
// shader again at each start. So the driver is pointed at the application's
// own cache folder, which is opened to the sandbox (and nothing more); the
// engine's processes inherit the setting. A cache location or switch the user
// has set is left alone.
void keep_shader_cache(const std::string& cache_dir) {
  if (cache_dir.empty() || g_getenv("MESA_SHADER_CACHE_DIR") || g_getenv("MESA_SHADER_CACHE_DISABLE")) return;
  if (g_mkdir_with_parents(cache_dir.c_str(), 0700) != 0) return;
  g_setenv("MESA_SHADER_CACHE_DIR", cache_dir.c_str(), TRUE);
  shader_cache_dir = cache_dir;
}

// The page paints with the CPU. On a desktop without a GPU driver the GL is
// Mesa's software rasteriser, and the engine's GPU painting threads crash in
// it now and then, taking the page with them; the page is plain forms, lists
// and one image, which the CPU paints as fast. A setting the user has made is
// left alone.
void paint_with_cpu() {
  if (!g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", TRUE);
}

// This process and the engine's helper processes use the allocator alike: two
// shared arenas, and blocks of 1 MiB and more mapped apart. The page's web
// process paints and decodes on many threads of its own; left to itself it
// held about 50 arenas after a few minutes of screenshots, and with two its
// main arena still grew, a third and more of it free, once glibc had raised
// its threshold to the biggest block freed. The helpers read the settings from
// the environment they inherit. This process takes them first: once the
// variables are set, they read as the user's choice.
void share_allocator_settings_with_helpers() {
  if (!malloc_arenas_chosen_by_user()) {
    share_malloc_arenas();
    g_setenv("MALLOC_ARENA_MAX", std::to_string(kMallocArenas).c_str(), TRUE);
  }
  if (!mmap_threshold_chosen_by_user()) {
    map_big_blocks_apart();
    g_setenv("MALLOC_MMAP_THRESHOLD_", std::to_string(kMallocMmapThreshold).c_str(), TRUE);
  }
}

// One web context for the process: the page's storage lives in the local
// data folder, its caches (the engine's and the GL shaders) in the cache
// folder, and the page's own scheme is a secure, CORS-enabled origin.
WebKitWebContext* app_web_context() {
  if (!shared_context)
    shared_context = [] {
      std::string data_dir;
      if (auto local = platform::local_data_dir()) data_dir = (*local / "webview").string();
      const std::string cache_dir = app_cache_dir();
      WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
          "base-data-directory", data_dir.empty() ? nullptr : data_dir.c_str(), "base-cache-directory",
          cache_dir.empty() ? nullptr : cache_dir.c_str(), nullptr);
      // The engine only starts to give memory back at a third of its limit,
      // which by default follows the machine's RAM up to 3 GB; the page's web
      // process is held to a limit fitted to one window instead, so that caches
      // and the script heap are released during a long day. Nothing is ever
      // killed for its size.
      WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
      webkit_memory_pressure_settings_set_memory_limit(memory, kWebProcessMemoryLimitMiB);
      WebKitWebContext* ctx = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                              "memory-pressure-settings", memory, nullptr));
      webkit_memory_pressure_settings_free(memory);
      g_object_unref(data);
      webkit_web_context_set_sandbox_enabled(ctx, TRUE);
      if (!shader_cache_dir.empty()) webkit_web_context_add_path_to_sandbox(ctx, shader_cache_dir.c_str(), FALSE);
      webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
      webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), serve_request, nullptr, nullptr);
      WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
      return ctx;
    }();
  return shared_context;
}

GdkPixbuf* pixbuf_from_png(const std::string& png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

void set_engine_environment() {
  keep_shader_cache(app_cache_dir());
  paint_with_cpu();
  share_allocator_settings_with_helpers();
}

struct MainWindow::Callbacks {
  static void message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    const gchar* uri = webkit_web_view_get_uri(self->view_);
    CallOrigin origin{self->label_, uri ? uri : "", false};
    self->bridge_->handle_message(text, std::move(origin));
    g_free(text);
  }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const gchar* uri = webkit_uri_request_get_uri(request);
        if (uri && navigation_allowed(uri)) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
      default: return FALSE;
    }
  }

  // No second window, ever.
  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    if (event == WEBKIT_LOAD_COMMITTED) self->bridge_->channel().new_document();
    if (event == WEBKIT_LOAD_FINISHED) trim_after_start();
  }

  // Start-up frees much of what it allocated (GTK's theme, the engine's
  // set-up, the page's first requests) but the allocator keeps those pages.
  // Once the first page has loaded and its first calls are answered, they go
  // back to the system, once per process.
  static void trim_after_start() {
    static bool planned = false;
    if (std::exchange(planned, true)) return;
    g_timeout_add_full(
        G_PRIORITY_LOW, kTrimAfterLoadMs,
        +[](gpointer) -> gboolean {
          malloc_trim(0);
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  }

  // The page's process ended under it: a crash of the engine or of the GL
  // driver it draws with. The window would stay blank, so the page is loaded
  // again and restores itself as at a start; the back end's work goes on. A
  // page that keeps ending at once is not reloaded in a loop: the window then
  // says so in its own words, without a web view.
  static void web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit";
    const gint64 now = g_get_monotonic_time();
    self->quick_revivals_ = now - self->last_revival_us_ < kQuickRevivalUs ? self->quick_revivals_ + 1 : 0;
    self->last_revival_us_ = now;
    if (self->quick_revivals_ >= kMaxQuickRevivals) {
      std::fprintf(stderr,
                   "qelvo-installer: the page's web process ended (%s); not loading the page again: it ended %d "
                   "times within %d s\n",
                   why, kMaxQuickRevivals + 1, static_cast<int>(kQuickRevivalUs / 1'000'000));
      // The view goes once this signal is over; its web process is not started again.
      g_idle_add(give_up_idle, self);
      return;
    }
    std::fprintf(stderr, "qelvo-installer: the page's web process ended (%s); loading the page again\n", why);
    webkit_web_view_load_uri(view, start_uri().c_str());
  }

  static gboolean give_up_idle(gpointer self_ptr) {
    static_cast<MainWindow*>(self_ptr)->show_given_up();
    return G_SOURCE_REMOVE;
  }

  // A WebDriver session asks for its browsing context: the main view, page
  // already loaded. No second view is ever made.
  static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    return self->view_;
  }

  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    const std::string name(config::package_name);
    webkit_application_info_set_name(info, name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), self_ptr);
  }

  // The view closes (the page agreed to, or a WebDriver session ended it):
  // the window goes with it.
  static void view_closed(WebKitWebView*, gpointer self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    if (self->window_) gtk_widget_destroy(self->window_);
  }

  // Closing the window asks the page first, as a browser tab does
  // (beforeunload), so that it can store what it still holds; the view's
  // "close" then ends the window. A page that does not answer in a moment is
  // not waited for.
  static gboolean delete_event(GtkWidget* window, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<MainWindow*>(self_ptr);
    if (!self->view_) return FALSE;
    webkit_web_view_try_close(self->view_);
    g_timeout_add_full(G_PRIORITY_DEFAULT, kCloseWaitMs, close_anyway, g_object_ref(window), g_object_unref);
    return TRUE;
  }

  static gboolean close_anyway(gpointer window) {
    if (!g_object_get_data(G_OBJECT(window), kDestroyedKey)) gtk_widget_destroy(GTK_WIDGET(window));
    return G_SOURCE_REMOVE;
  }

  static void destroyed(GtkWidget* window, gpointer self_ptr) {
    g_object_set_data(G_OBJECT(window), kDestroyedKey, GINT_TO_POINTER(1));
    auto* self = static_cast<MainWindow*>(self_ptr);
    self->bridge_->channel().set_wake(nullptr);
    self->drainer_.reset();
    self->window_ = nullptr;
    self->view_ = nullptr;
  }

  static constexpr guint kCloseWaitMs = 1500;
  static constexpr guint kTrimAfterLoadMs = 1000;
  static constexpr gint64 kQuickRevivalUs = 10'000'000;
  static constexpr int kMaxQuickRevivals = 3;
  static constexpr const char* kDestroyedKey = "qelvo-destroyed";

  static gboolean drain_idle(gpointer data) {
    auto* weak = static_cast<std::weak_ptr<Drainer>*>(data);
    if (auto d = weak->lock()) d->run();
    return G_SOURCE_REMOVE;
  }

  static void free_weak(gpointer data) { delete static_cast<std::weak_ptr<Drainer>*>(data); }
};

void release_web_context() {
  if (shared_context) g_object_unref(shared_context);
  shared_context = nullptr;
}

MainWindow::MainWindow(AppState& state, WindowOptions options)
    : state_(state), options_(std::move(options)), label_(config::window_label) {}

// What the window shows in place of a page that kept ending, in both languages of the page.
constexpr const char* kGivenUpTexts[] = {
    "Halaman aplikasi berhenti bekerja dan tidak dimuat lagi. Tutup aplikasi, lalu jalankan kembali.",
    "The application's page stopped working and is not loaded again. Close the application and start it again.",
    "Catatannya ada di keluaran galat standar aplikasi (bila dijalankan dari menu: jurnal sistem, "
    "journalctl --user).",
    "Its log is the application's standard error output (when started from the menu: the system journal, "
    "journalctl --user).",
};

void MainWindow::show_given_up() {
  if (!window_ || !view_) return;
  bridge_->channel().set_wake(nullptr);
  drainer_.reset();
  GtkWidget* view = GTK_WIDGET(view_);
  view_ = nullptr;
  gtk_widget_destroy(view);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_name(box, kGivenUpName);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_container_set_border_width(GTK_CONTAINER(box), 32);
  for (const char* text : kGivenUpTexts) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 72);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show_all(box);
}

MainWindow::~MainWindow() {
  bridge_->channel().set_wake(nullptr);
  drainer_.reset();
  if (window_) gtk_widget_destroy(window_);
}

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::open(AppState& state, WindowOptions options) {
  std::unique_ptr<MainWindow> w(new MainWindow(state, std::move(options)));
  if (auto built = w->build(); !built) return std::unexpected(built.error());
  return w;
}

std::expected<void, std::string> MainWindow::build() {
  if (!options_.dispatch) return std::unexpected("no command handler");
  bridge_ = std::make_unique<Bridge>(state_, options_.dispatch, make_bridge_token());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = bridge_script(bridge_->token());
  std::string own_pages = scheme + "://*/*";
  const gchar* allow_app[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_app, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(content, "script-message-received::qelvo", G_CALLBACK(Callbacks::message), this);
  if (!webkit_user_content_manager_register_script_message_handler(content, "qelvo")) {
    g_object_unref(content);
    return std::unexpected("cannot register the page's message handler");
  }

  WebKitWebContext* context = app_web_context();
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(Callbacks::automation_started), this);
  }
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Callbacks::decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(Callbacks::create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Callbacks::load_changed), this);
  g_signal_connect(view_, "close", G_CALLBACK(Callbacks::view_closed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Callbacks::web_process_terminated), this);

  drainer_ = std::make_shared<Drainer>(Drainer{view_, bridge_->shared_channel()});
  std::weak_ptr<Drainer> weak = drainer_;
  bridge_->channel().set_wake([weak] {
    g_idle_add_full(G_PRIORITY_DEFAULT, Callbacks::drain_idle, new std::weak_ptr<Drainer>(weak), Callbacks::free_weak);
  });

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::string title(config::product_name);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config::window_width, config::window_height);
  GdkGeometry limits{};
  limits.min_width = config::window_min_width;
  limits.min_height = config::window_min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (GdkPixbuf* icon = pixbuf_from_png(options_.icon_png)) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(Callbacks::delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(Callbacks::destroyed), this);
  // The page starts once the window exists; it is shown by the caller.
  webkit_web_view_load_uri(view_, start_uri().c_str());
  return {};
}

}  // namespace qelvo::shell
