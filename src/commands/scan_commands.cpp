// lan_scan.
#include <chrono>

#include "commands/commands.hpp"
#include "net/lan_interface.hpp"
#include "net/port_scan.hpp"

namespace qelvo {

Task cmd_lan_scan(CommandContext ctx) {
  (void)ctx;
  ScanConfig config;
  if (auto lan = find_lan_interface()) config.targets = subnet_targets(lan->ipv4);
  config.timeout = std::chrono::milliseconds(400);
  config.concurrency = 64;
  auto open = co_await scan_adb_port(std::move(config));
  Json answer = Json::array();
  for (auto& ip : open) answer.push_back(std::move(ip));
  co_return Reply::success(std::move(answer));
}

}  // namespace qelvo
