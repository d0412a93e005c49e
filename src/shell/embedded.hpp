// Files built into the program: the page's build output (gzip-compressed)
// and the window icon. The table is generated at build time.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace qelvo::shell {

struct EmbeddedFile {
  std::string_view path;                // "/index.html", "/assets/index-1a2b.js", ...
  std::span<const unsigned char> gzip;  // the file's bytes in gzip form
  std::size_t size;                     // the size once inflated
};

// Every file of the page, sorted by path.
std::span<const EmbeddedFile> embedded_web_files();

// The window icon as PNG bytes.
std::span<const unsigned char> embedded_window_icon();

}  // namespace qelvo::shell
