#include "survey/survey.hpp"

#include <malloc.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <memory>
#include <tuple>

#include "async/runtime.hpp"
#include "async/semaphore.hpp"
#include "async/task_group.hpp"
#include "net/lan_interface.hpp"
#include "net/port_scan.hpp"
#include "survey/arp.hpp"
#include "survey/host_check.hpp"
#include "survey/mdns_discovery.hpp"
#include "survey/ranges.hpp"

namespace qelvo {

namespace {

struct Discovered {
  std::vector<SurveyHost> mdns;
  std::vector<SsdpReply> ssdp;
};

// The browse runs on the blocking pool while the SSDP search runs here; a
// browse that cannot deliver counts as no hosts. Both keep room for every
// target, however many other devices answer.
asio::awaitable<Discovered> discover(std::chrono::milliseconds window, std::vector<Ipv4> targets) {
  using namespace asio::experimental::awaitable_operators;
  auto browse = [window, targets]() -> std::expected<std::vector<SurveyHost>, std::string> {
    return browse_mdns(window, targets);
  };
  auto browsing = run_blocking(std::move(browse));
  auto searching = search_ssdp(window, std::move(targets));
  auto both = std::move(browsing) && std::move(searching);
  auto result = co_await std::move(both);
  Discovered found;
  if (auto& mdns = std::get<0>(result)) found.mdns = std::move(*mdns);
  found.ssdp = std::move(std::get<1>(result));
  co_return found;
}

std::vector<Ipv4> default_targets() {
  if (auto lan = find_lan_interface()) return subnet_targets(lan->ipv4);
  return {};
}

// The survey's work once the ranges are read: discovery and the port scan, the
// adb checks, the ARP table, the merge and the rows.
asio::awaitable<std::vector<SurveyRow>> survey_targets(std::shared_ptr<AdbBackend> adb, ScanConfig scan,
                                                       std::chrono::milliseconds window);

}  // namespace

SurveyHost ssdp_host(SsdpReply reply) {
  SurveyHost host(std::move(reply.ip));
  host.ssdp = std::move(reply.hints);
  host.brand = std::move(reply.brand);
  return host;
}

asio::awaitable<std::expected<std::vector<SurveyRow>, std::string>> run_survey(
    std::shared_ptr<AdbBackend> adb, std::optional<std::vector<std::string>> ranges, SurveyTiming timing) {
  auto parsed = parse_ranges(ranges);
  if (!parsed) co_return std::unexpected(std::move(parsed.error()));

  ScanConfig scan;
  scan.targets = *parsed ? std::move(**parsed) : default_targets();
  scan.timeout = timing.probe_timeout;
  scan.concurrency = timing.probe_concurrency;
  auto surveying = survey_targets(std::move(adb), std::move(scan), timing.discovery_window);
  auto rows = co_await std::move(surveying);
  // The packets, hosts and checks of this survey are freed by now: the pages
  // the allocator kept for them go back to the system, so the next survey
  // starts from the same footprint as this one did.
  malloc_trim(0);
  co_return rows;
}

namespace {

asio::awaitable<std::vector<SurveyRow>> survey_targets(std::shared_ptr<AdbBackend> adb, ScanConfig scan,
                                                       std::chrono::milliseconds window) {
  using namespace asio::experimental::awaitable_operators;
  auto discovery = discover(window, scan.targets);
  auto scanning = scan_adb_port(std::move(scan));
  auto both = std::move(discovery) && std::move(scanning);
  auto result = co_await std::move(both);
  Discovered found = std::move(std::get<0>(result));
  std::vector<std::string> open = std::move(std::get<1>(result));

  std::vector<SurveyHost> hosts = std::move(found.mdns);
  for (auto& reply : found.ssdp) hosts.push_back(ssdp_host(std::move(reply)));

  Semaphore permits(kSurveyCheckPermits);
  std::vector<asio::awaitable<std::optional<SurveyHost>>> checks;
  for (auto& ip : open) checks.push_back(survey_host_task(std::move(ip), permits, adb));
  auto gathering = gather_in_order(std::move(checks));
  auto checked = co_await std::move(gathering);
  for (auto& task : checked) {
    if (task && *task) hosts.push_back(std::move(**task));
  }

  auto read_arp = []() -> std::expected<ArpMap, std::string> { return read_arp_table(); };
  auto arp = co_await run_blocking(std::move(read_arp));
  const ArpMap table = arp ? std::move(*arp) : ArpMap{};

  std::vector<SurveyRow> rows;
  for (auto& host : merge_survey_hosts(std::move(hosts))) rows.push_back(classify_survey_host(std::move(host), table));
  co_return rows;
}

}  // namespace

}  // namespace qelvo
