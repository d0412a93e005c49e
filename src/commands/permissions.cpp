#include "commands/permissions.hpp"

#include <algorithm>

#include "app_config.hpp"
#include "commands/dispatcher.hpp"

namespace qelvo {

std::vector<std::string> permission_identifiers() {
  std::vector<std::string> names;
  for (auto n : command_names()) names.emplace_back(n);
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (const auto& n : names) {
    std::string id = n;
    std::replace(id.begin(), id.end(), '_', '-');
    out.push_back("allow-" + id);
    out.push_back("deny-" + id);
  }
  return out;
}

const std::vector<std::string>& granted_commands() {
  static const std::vector<std::string> granted = [] {
    std::vector<std::string> v;
    for (auto n : command_names()) v.emplace_back(n);
    for (auto n : config::event_commands) v.emplace_back(n);
    std::sort(v.begin(), v.end());
    return v;
  }();
  return granted;
}

bool is_app_origin(std::string_view uri) {
  const std::string_view origin = config::app_origin;
  if (uri.size() < origin.size() || uri.substr(0, origin.size()) != origin) return false;
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool call_permitted(const CallOrigin& origin, std::string_view command) {
  if (origin.window_label != config::window_label) return false;
  if (!origin.main_frame) return false;
  if (!is_app_origin(origin.page_uri)) return false;
  const auto& g = granted_commands();
  return std::binary_search(g.begin(), g.end(), command);
}

}  // namespace qelvo
