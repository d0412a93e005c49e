#include "shell/app_context.hpp"

#include <pthread.h>

#include "commands/permissions.hpp"
#include "shell/asset_server.hpp"
#include "shell/embedded.hpp"

namespace qelvo::shell {

std::expected<AppContext, std::string> build_app_context() {
  AppContext ctx;
  ctx.granted_commands = granted_commands();
  bool has_index = false;
  for (const auto& f : embedded_web_files()) {
    if (f.path == "/index.html") has_index = true;
    ++ctx.page_files;
  }
  if (!has_index) return std::unexpected("the embedded page has no index.html");
  // Reading the page once proves the embedded data inflates.
  auto index = serve_asset("qelvo://app/index.html");
  if (index.status != 200) return std::unexpected("the embedded page is damaged");
  auto icon = embedded_window_icon();
  ctx.icon_png.assign(reinterpret_cast<const char*>(icon.data()), icon.size());
  return ctx;
}

std::expected<void, std::string> run_on_large_stack(const std::function<void()>& work) {
  constexpr std::size_t stack_size = 8 * 1024 * 1024;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::unexpected("unable to create thread with 8MiB stack");
  pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  int rc = pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace qelvo::shell
