// Everything the window needs that is fixed at build time, gathered and
// checked once before the window exists.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace qelvo::shell {

struct AppContext {
  std::vector<std::string> granted_commands;  // what window `main` may call
  std::size_t page_files = 0;                 // embedded files of the page
  std::string icon_png;                       // the window icon
};

// Fails when the embedded page lacks its index.html or a file is damaged.
std::expected<AppContext, std::string> build_app_context();

// Runs `work` on a new thread with an 8 MiB stack and waits for it. Fails
// with "unable to create thread with 8MiB stack" when no such thread can be made.
std::expected<void, std::string> run_on_large_stack(const std::function<void()>& work);

}  // namespace qelvo::shell
