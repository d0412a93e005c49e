// Answers the page's requests for its own files (the qelvo://app/ scheme)
// from the files embedded in the program.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelvo::shell {

struct AssetResponse {
  int status = 200;
  std::string reason;                                        // "OK", "Not Found"
  std::vector<std::pair<std::string, std::string>> headers;  // always carries Content-Type
  std::string_view body;                                     // valid for the rest of the process
};

// The MIME type for a file name, by its extension; text types carry "; charset=utf-8".
std::string mime_type_for(std::string_view path);

// Inflates gzip-compressed bytes; `size_hint` is the expected inflated size.
std::expected<std::string, std::string> gunzip(std::span<const unsigned char> data, std::size_t size_hint = 0);

// The answer to a request for `uri` ("qelvo://app/assets/x.js?v=1"): the
// embedded file with its MIME type and the page's security headers, or 404.
// "/" means "/index.html". A file is inflated at its first request only.
AssetResponse serve_asset(std::string_view uri);

}  // namespace qelvo::shell
