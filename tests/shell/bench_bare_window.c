/* The start-up benchmark's floor: a bare WebKitGTK window with the engine
 * settings the program gives its own web context (the sandbox, painting with
 * the CPU, the helpers' allocator settings, the web process's memory limit, the
 * document-viewer cache model, the engine's and the GL shaders' caches in the
 * application's cache folder, opened to the sandbox), showing a static page of
 * the given size that holds a sign-in form. Nothing else of the program: no bridge, no embedded
 * files, no page script (only the benchmark's own watcher, as in the other
 * windows it measures). Prints one "painted" line once the form is there and
 * two frames have gone by, then stays idle until it is ended.
 *
 *   bench_bare_window PAGE_BYTES   (bench_startup starts it)
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static const char kIdentifier[] = "dev.korumex.qelvoinstaller";

/* Once the form is there and two frames have gone by, the page tells the
 * window through a message handler; nothing asks the page in the meantime. */
static const char kWatchScript[] =
    "(() => {\n"
    "  let done = false;\n"
    "  const note = async () => {\n"
    "    const form = document.querySelector('form[data-screen=\"login\"]');\n"
    "    if (!form || done) return;\n"
    "    done = true;\n"
    "    const at = Math.round(performance.now());\n"
    "    await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));\n"
    "    window.webkit.messageHandlers.benchPainted.postMessage(JSON.stringify({ form: at }));\n"
    "  };\n"
    "  new MutationObserver(note).observe(document, { subtree: true, childList: true });\n"
    "})();\n";

static double start_ms;
static double gtk_ms, window_ms;
static gboolean done;

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void painted(WebKitUserContentManager* content, WebKitJavascriptResult* result, gpointer data) {
  (void)content;
  (void)data;
  if (done) return;
  done = TRUE;
  const double at = now_ms() - start_ms;
  gchar* s = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  printf("painted gtk=%.0f window=%.0f painted=%.0f page=%s\n", gtk_ms, window_ms, at, s);
  fflush(stdout);
  g_free(s);
}

static gboolean give_up(gpointer data) {
  (void)data;
  _exit(5);
}

/* The same kind of form as the program's sign-in screen, padded to `size` bytes. */
static char* static_page(size_t size) {
  static const char head[] =
      "<!doctype html><html lang=\"id\"><head><meta charset=\"utf-8\"><title>Qelvo Installer</title></head>"
      "<body><main><h1>Masuk</h1><form data-screen=\"login\"><h2>Login teknisi</h2>"
      "<label>Email <input type=\"email\"></label><label>Kata sandi <input type=\"password\"></label>"
      "<button>Masuk</button></form></main><!--";
  static const char tail[] = "--></body></html>";
  const size_t fixed = strlen(head) + strlen(tail);
  const size_t pad = size > fixed ? size - fixed : 0;
  char* page = g_malloc(fixed + pad + 1);
  char* at = page;
  memcpy(at, head, strlen(head));
  at += strlen(head);
  memset(at, 'x', pad);
  at += pad;
  memcpy(at, tail, strlen(tail) + 1);
  return page;
}

int main(int argc, char** argv) {
  start_ms = now_ms();
  const size_t page_bytes = argc >= 2 ? (size_t)strtoull(argv[1], NULL, 10) : 0;
  if (!gtk_init_check(NULL, NULL)) return 2;
  gtk_ms = now_ms() - start_ms;

  /* The program's engine settings: CPU painting unless the environment says
   * otherwise, the helpers' allocator settings, caches in the application's cache
   * folder, the web process's memory limit, the sandbox. */
  if (!g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", TRUE);
  /* The engine's helper processes share two malloc arenas and map blocks of 1 MiB and more
   * apart, unless the user chose otherwise. */
  const char* tunables = g_getenv("GLIBC_TUNABLES");
  if (!g_getenv("MALLOC_ARENA_MAX") && !(tunables && strstr(tunables, "arena_max")))
    g_setenv("MALLOC_ARENA_MAX", "2", TRUE);
  if (!g_getenv("MALLOC_MMAP_THRESHOLD_") && !(tunables && strstr(tunables, "mmap_threshold")))
    g_setenv("MALLOC_MMAP_THRESHOLD_", "1048576", TRUE);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), kIdentifier, NULL);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-cache-directory", cache_dir, NULL);
  /* The program's memory limit for the web process, and its cache model. */
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, 600);
  WebKitWebContext* ctx = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, NULL));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(ctx, TRUE);
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (!g_getenv("MESA_SHADER_CACHE_DIR") && !g_getenv("MESA_SHADER_CACHE_DISABLE") &&
      g_mkdir_with_parents(cache_dir, 0700) == 0) {
    g_setenv("MESA_SHADER_CACHE_DIR", cache_dir, TRUE);
    webkit_web_context_add_path_to_sandbox(ctx, cache_dir, FALSE);
  }
  g_free(cache_dir);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1100, 760);
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, NULL));
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* watch = webkit_user_script_new(kWatchScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(content, watch);
  webkit_user_script_unref(watch);
  webkit_user_content_manager_register_script_message_handler(content, "benchPainted");
  g_signal_connect(content, "script-message-received::benchPainted", G_CALLBACK(painted), NULL);
  char* page = static_page(page_bytes);
  webkit_web_view_load_html(view, page, "file:///bench/");
  g_free(page);
  gtk_widget_show_all(win);
  window_ms = now_ms() - start_ms;

  g_timeout_add_seconds(60, give_up, NULL);
  gtk_main();
  return 0;
}
