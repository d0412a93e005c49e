// Times survey_scan over the default targets (the /24 of a private test
// network) against its bound: the 4 s discovery window plus the slowest adb
// check, measured on its own with the same checks running side by side.
// Needs root (network namespaces) and python3-zeroconf. Usage: bench_survey
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "async/runtime.hpp"
#include "commands/app_state.hpp"
#include "support/fake_tv.hpp"
#include "support/lan_tv_responder.hpp"
#include "support/mdns_responder.hpp"
#include "support/netns.hpp"
#include "survey/host_check.hpp"
#include "survey/survey.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using qelvo::Json;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  namespace test = qelvo::test;
  // First, before any thread exists: the whole program moves into the test network.
  test::LanNamespaceEnvironment network;
  network.SetUp();
  auto* lan = test::lan_namespace();
  if (lan == nullptr) {
    std::fprintf(stderr, "bench_survey: %s\n", test::lan_namespace_skip_reason().c_str());
    return 1;
  }
  // Three ready TVs and one that has not authorised this computer, all with
  // adb's port open; two of them announce themselves over mDNS and SSDP.
  const std::vector<std::string> tvs = {"10.77.0.10", "10.77.0.11", "10.77.0.12", "10.77.0.13"};
  bool ok = lan->add_far_address(2);
  for (std::uint8_t host : {10, 11, 12, 13}) ok = ok && lan->add_far_address(host);
  ok = ok && lan->route_multicast();
  if (!ok) {
    std::fprintf(stderr, "bench_survey: could not set up the far side\n");
    network.TearDown();
    return 1;
  }
  const Json services = Json::parse(R"([
    {"type": "_googlecast._tcp.local.", "name": "Cast-ten", "port": 8009, "host": "tv-ten.local.",
     "addresses": ["10.77.0.10"], "txt": {"fn": "Lobby TV", "md": "Chromecast"}},
    {"type": "_googlecast._tcp.local.", "name": "Room-11", "port": 8009, "host": "tv-eleven.local.",
     "addresses": ["10.77.0.11"], "txt": {"md": "SONY TV"}}
  ])");
  Json listen = Json::array();
  for (const auto& ip : tvs) listen.push_back(Json::array({ip, 5555}));
  const Json ports_config = {
      {"listen", listen},
      {"ssdp",
       {{"group_interface", "10.77.0.2"},
        {"replies", Json::array({Json{{"from", "10.77.0.10"},
                                      {"st", "ssdp:all"},
                                      {"headers", Json::array({Json::array({"SERVER", "Linux UPnP/1.0 Philips"})})}},
                                 Json{{"from", "10.77.0.12"},
                                      {"st", "urn:dial-multiscreen-org:service:dial:1"},
                                      {"headers", Json::array({Json::array({"SERVER", "Linux DIAL/1.0 TCL"})})}}})}}}};
  int rc = 1;
  {
    test::MdnsLab::Responder mdns(lan->far_name(), test::LanNamespace::address(2), services);
    test::LanTvResponder ports(ports_config, lan->far_name());
    test::FakeTv tv;
    for (std::size_t i = 0; i + 1 < tvs.size(); ++i) {
      const std::string serial = tvs[i] + ":5555";
      tv.set_network(
          serial,
          {{"connect", "ok"},
           {"device", {{"props", test::default_tv_props(serial)}, {"packages", Json::object()}, {"accounts", 0}}}});
    }
    tv.set_network(tvs.back() + ":5555", {{"connect", "unauthorized"}});
    qelvo::AppState state;
    auto backend = tv.backend();
    if (!mdns.ok() || !ports.ok() || !qelvo::install_adb(state, backend)) {
      std::fprintf(stderr, "bench_survey: the simulated TVs did not start\n");
    } else {
      const auto start = Clock::now();
      auto rows = asio::co_spawn(qelvo::runtime(), qelvo::run_survey(backend, std::nullopt), asio::use_future).get();
      const double wall = ms_since(start);

      // The checks again, side by side as the survey runs them (four permits,
      // four TVs), each timed on its own.
      std::vector<std::future<double>> checks;
      for (const auto& ip : tvs)
        checks.push_back(std::async(std::launch::async, [ip, &backend] {
          const auto t0 = Clock::now();
          (void)qelvo::survey_probe_host(ip, *backend);
          return ms_since(t0);
        }));
      double slowest = 0;
      for (auto& c : checks) slowest = std::max(slowest, c.get());

      const double window = 4000;
      const double bound = window + slowest;
      std::printf("targets: 253 (10.77.0.0/24 without the own address), rows: %zu\n", rows ? rows->size() : 0);
      std::printf("survey_scan wall time: %.0f ms\n", wall);
      std::printf("bound: %.0f ms window + %.0f ms slowest adb check = %.0f ms\n", window, slowest, bound);
      std::printf("over the bound: %+.1f%% (goal: within 15%%)\n", (wall / bound - 1) * 100);
      rc = rows ? 0 : 1;
    }
  }
  network.TearDown();
  return rc;
}
