#include "commands/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "async/runtime.hpp"
#include "commands/commands.hpp"

namespace qelvo {
namespace {

using SmallBody = Reply (*)(const CommandContext&);
using TaskBody = Task (*)(CommandContext);

struct Entry {
  std::string_view name;
  SmallBody small;
  TaskBody task;
};

// Every command, in table order; its length is the number of commands.
constexpr auto kTable = std::to_array<Entry>({
    {"platform_info", cmd_platform_info, nullptr},
    {"app_version", cmd_app_version, nullptr},
    {"network_info", cmd_network_info, nullptr},
    {"secure_get", cmd_secure_get, nullptr},
    {"secure_set", cmd_secure_set, nullptr},
    {"secure_clear", cmd_secure_clear, nullptr},
    {"secure_status", cmd_secure_status, nullptr},
    {"ensure_adb", nullptr, cmd_ensure_adb},
    {"apk_fetch", nullptr, cmd_apk_fetch},
    {"device_list", nullptr, cmd_device_list},
    {"device_connect", nullptr, cmd_device_connect},
    {"device_wireless_connect", nullptr, cmd_device_wireless_connect},
    {"device_pair", nullptr, cmd_device_pair},
    {"device_find_connect_port", nullptr, cmd_device_find_connect_port},
    {"device_props", nullptr, cmd_device_props},
    {"device_precheck", nullptr, cmd_device_precheck},
    {"device_details", nullptr, cmd_device_details},
    {"device_overview", nullptr, cmd_device_overview},
    {"device_screenshot", nullptr, cmd_device_screenshot},
    {"device_control", nullptr, cmd_device_control},
    {"remote_key", nullptr, cmd_remote_key},
    {"remote_text", nullptr, cmd_remote_text},
    {"provision_batch", nullptr, cmd_provision_batch},
    {"provision_run", nullptr, cmd_provision_run},
    {"app_install", nullptr, cmd_app_install},
    {"app_uninstall", nullptr, cmd_app_uninstall},
    {"launcher_set", nullptr, cmd_launcher_set},
    {"workspace_batch", nullptr, cmd_workspace_batch},
    {"lan_scan", nullptr, cmd_lan_scan},
    {"survey_scan", nullptr, cmd_survey_scan},
    {"report_save", nullptr, cmd_report_save},
    {"self_update_download", nullptr, cmd_self_update_download},
    {"self_update_install", nullptr, cmd_self_update_install},
    {"self_update_cleanup", nullptr, cmd_self_update_cleanup},
});

constexpr auto kNameLengths = [] {
  std::pair<std::size_t, std::size_t> lengths{kTable.front().name.size(), kTable.front().name.size()};
  for (const auto& e : kTable) {
    lengths.first = std::min(lengths.first, e.name.size());
    lengths.second = std::max(lengths.second, e.name.size());
  }
  return lengths;
}();

const Entry* find(std::string_view name) {
  // A name shorter or longer than every name of the table is outside it.
  if (name.size() < kNameLengths.first || name.size() > kNameLengths.second) return nullptr;
  for (const auto& e : kTable) {
    if (e.name.size() == name.size() && e.name == name) return &e;
  }
  return nullptr;
}

// Answers exactly once even if the body's coroutine is torn down early.
struct OnceResolver {
  Resolver resolve;
  std::atomic<bool> done{false};
  void operator()(Reply r) {
    if (!done.exchange(true) && resolve) resolve(std::move(r));
  }
};

}  // namespace

std::optional<CommandKind> command_kind(std::string_view name) {
  const Entry* e = find(name);
  if (!e) return std::nullopt;
  return e->small ? CommandKind::Small : CommandKind::Task;
}

const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v;
    for (const auto& e : kTable) v.push_back(e.name);
    return v;
  }();
  return names;
}

bool dispatch_command(AppState& state, CommandCall call) {
  const Entry* e = find(call.name);
  if (!e) return false;
  auto once = std::make_shared<OnceResolver>();
  once->resolve = std::move(call.resolve);
  CommandContext ctx{std::move(call.name), std::move(call.payload), &state, std::move(call.raw_payload)};
  if (e->small) {
    Reply r = [&]() -> Reply {
      try {
        return e->small(ctx);
      } catch (const std::exception& ex) {
        return Reply::failure(ex.what());
      }
    }();
    (*once)(std::move(r));
    return true;
  }
  auto id = detail::next_blocking_task_id();
  asio::co_spawn(runtime_executor(), e->task(std::move(ctx)), [once, id](std::exception_ptr ex, Reply r) {
    if (ex) {
      (*once)(Reply::failure(detail::join_failure_text(id, ex)));
      return;
    }
    (*once)(std::move(r));
  });
  return true;
}

}  // namespace qelvo
