#include "shell/page_origin.hpp"

#include <cstdlib>

#include "app_config.hpp"
#include "commands/permissions.hpp"

namespace qelvo::shell {
namespace {

// "http://localhost:1420" from "http://localhost:1420/".
std::string_view dev_origin() {
  std::string_view url = config::dev_server_url;
  return url.ends_with('/') ? url.substr(0, url.size() - 1) : url;
}

bool on_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace

std::string start_uri(bool dev_server) {
  if (dev_server) return std::string(config::dev_server_url);
  return std::string(config::app_origin) + "/index.html";
}

bool navigation_allowed(std::string_view uri, bool dev_server) {
  return is_app_origin(uri) || (dev_server && on_origin(uri, dev_origin()));
}

std::string gate_uri(std::string_view uri, bool dev_server) {
  if (dev_server && on_origin(uri, dev_origin())) {
    return std::string(config::app_origin) + std::string(uri.substr(dev_origin().size()));
  }
  return std::string(uri);
}

bool automation_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::string_view(argv[i]) == "--automation") return true;
  }
  return false;
}

bool dev_server_requested() {
  const char* v = std::getenv("QELVO_DEV_SERVER");
  if (!v) return false;
  std::string_view s = v;
  return s == "1" || s == "true";
}

}  // namespace qelvo::shell
