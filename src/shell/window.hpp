// The application's one window: a GTK window holding the web view that shows
// the page, with the asset scheme, the navigation lock and the bridge.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "shell/bridge.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace qelvo::shell {

struct WindowOptions {
  Dispatch dispatch;     // the command handler behind the gate
  std::string icon_png;  // the window icon, PNG bytes (may be empty)
  // Started by a WebDriver session (`--automation`): the web context accepts
  // automation and the session drives this window's own view. The permission
  // gate and the navigation lock stay exactly as they are.
  bool automation = false;
};

// Sets the environment the web engine reads: the GL shader cache folder,
// painting with the CPU and the allocator settings of its helper processes.
// It changes the process's environment, which other threads may be reading,
// so it runs before any thread starts.
void set_engine_environment();

// Lets go of the process's web context once every window is gone: WebKit
// then writes the page's storage out and its helper processes end.
void release_web_context();

class MainWindow {
 public:
  // Builds the window and starts loading the page; GTK must be initialised.
  static std::expected<std::unique_ptr<MainWindow>, std::string> open(AppState& state, WindowOptions options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWidget* window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  Bridge& bridge() { return *bridge_; }
  const std::string& label() const { return label_; }

  struct Callbacks;

  // The name of the widget that the window shows in place of a page that kept ending.
  static constexpr const char* kGivenUpName = "qelvo-page-gave-up";

 private:
  MainWindow(AppState& state, WindowOptions options);
  std::expected<void, std::string> build();
  // The page is gone for good: the view and its web process go, and the window says so.
  void show_given_up();

  AppState& state_;
  WindowOptions options_;
  std::string label_;
  std::unique_ptr<Bridge> bridge_;
  std::shared_ptr<struct Drainer> drainer_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // When the page was last loaded again after its process ended, and how many
  // times in a row that came soon after the one before.
  std::int64_t last_revival_us_ = 0;
  int quick_revivals_ = 0;
};

}  // namespace qelvo::shell
