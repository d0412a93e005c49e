// survey_scan end to end on a network of its own: real mDNS, SSDP and TCP
// responders, the simulated TV behind adb.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <cstdio>
#include <cstdlib>

#include "async/runtime.hpp"
#include "commands/app_state.hpp"
#include "support/dispatch.hpp"
#include "support/fake_tv.hpp"
#include "support/lan_tv_responder.hpp"
#include "support/mdns_responder.hpp"
#include "support/memory.hpp"
#include "support/netns.hpp"
#include "survey/mdns_discovery.hpp"
#include "survey/ssdp.hpp"
#include "util/text.hpp"

namespace qelvo {
namespace {

// Before any test, so the runtime's threads live in the test network too.
[[maybe_unused]] auto* const lan_env = ::testing::AddGlobalTestEnvironment(new test::LanNamespaceEnvironment);

// The hardware address of the far side's link, as the ARP table shows it.
std::string far_mac(const test::LanNamespace& lan) {
  const std::string command = fmt::format("ip netns exec {} cat /sys/class/net/peer0/address", lan.far_name());
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  return std::string(trim(out));
}

TEST(SurveyScan, BadRangesFailBeforeAnyWork) {
  AppState state;
  auto reply = test::call(state, "survey_scan", {{"ranges", {"10.0.0.1", "172.32.0.1"}}});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "not a private address: 172.32.0.1");
  reply = test::call(state, "survey_scan", {{"ranges", "10.0.0.1"}});
  ASSERT_FALSE(reply.ok);
  EXPECT_TRUE(reply.error.starts_with("invalid args `ranges` for command `survey_scan`: ")) << reply.error;
}

TEST(SurveyScan, ClassifiedRowsFromEverySource) {
  auto* lan = test::lan_namespace();
  if (lan == nullptr) GTEST_SKIP() << test::lan_namespace_skip_reason();
  if (std::system("/usr/bin/python3 -c 'import zeroconf' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-zeroconf is not installed";
  // On the far side: two TVs with adb's port open (one of them also announced
  // over mDNS and answering SSDP) and a third TV that only speaks mDNS.
  for (std::uint8_t host : {2, 10, 11, 20}) ASSERT_TRUE(lan->add_far_address(host));
  ASSERT_TRUE(lan->route_multicast());
  const Json services = Json::parse(R"([
    {"type": "_googlecast._tcp.local.", "name": "Cast-ten", "port": 8009, "host": "tv-ten.local.",
     "addresses": ["10.77.0.10"], "txt": {"fn": "Lobby TV", "md": "Chromecast"}},
    {"type": "_googlecast._tcp.local.", "name": "Lounge", "port": 8009, "host": "tv-twenty.local.",
     "addresses": ["10.77.0.20"], "txt": {"md": "SONY TV"}}
  ])");
  test::MdnsLab::Responder mdns(lan->far_name(), test::LanNamespace::address(2), services);
  ASSERT_TRUE(mdns.ok());
  const Json network = {
      {"listen", Json::array({Json::array({"10.77.0.10", 5555}), Json::array({"10.77.0.11", 5555})})},
      {"ssdp",
       {{"group_interface", "10.77.0.2"},
        {"replies",
         Json::array({Json{{"from", "10.77.0.10"},
                           {"st", "ssdp:all"},
                           {"headers", Json::array({Json::array({"SERVER", "Linux/5.4 UPnP/1.0 Philips"})})}}})}}}};
  test::LanTvResponder ports(network, lan->far_name());
  ASSERT_TRUE(ports.ok());

  test::FakeTv tv;
  tv.set_network(
      "10.77.0.10:5555",
      {{"connect", "ok"},
       {"device",
        {{"props", test::default_tv_props("10.77.0.10:5555")}, {"packages", Json::object()}, {"accounts", 0}}}});
  tv.set_network("10.77.0.11:5555", {{"connect", "unauthorized"}});
  AppState state;
  ASSERT_TRUE(install_adb(state, tv.backend()));

  auto reply = test::call(state, "survey_scan", {{"ranges", {" 10.77.0.9 - 10.77.0.12 "}}});
  ASSERT_TRUE(reply.ok) << reply.error;
  // The port probes and adb checks put the far side's MAC into the ARP table;
  // the mDNS-only TV was never reached, so it has none.
  const std::string mac = far_mac(*lan);
  ASSERT_FALSE(mac.empty());
  EXPECT_EQ(to_json_text(reply.value),
            fmt::format(R"([{{"ip":"10.77.0.10","mac":"{0}","name":"Lobby TV","brand":"Philips","model":"Chromecast",)"
                        R"("android_version":"11","os":"android","status":"ready","device_owner":false}},)"
                        R"({{"ip":"10.77.0.11","mac":"{0}","os":"android","status":"needs_debug_auth"}},)"
                        R"({{"ip":"10.77.0.20","name":"Lounge","brand":"Sony","model":"SONY TV","os":"android",)"
                        R"("status":"dev_mode_off"}}])",
                        mac));
}

// A hostile network: one machine floods mDNS with 256 cast services on 16 addresses whose TXT
// changes every round, two senders stream SSDP replies with ever new USNs. What the survey
// collects stays bounded by the distinct hosts, memory stays flat, and the real TV's row is
// what it would be on a quiet network.
TEST(SurveyScan, FloodedNetworkStaysBoundedAndTheRealTvRowStaysRight) {
  using namespace std::chrono_literals;
  if (const char* why = test::memory_budget_skip_reason()) GTEST_SKIP() << why;
  auto* lan = test::lan_namespace();
  if (lan == nullptr) GTEST_SKIP() << test::lan_namespace_skip_reason();
  for (std::uint8_t host : {2, 10, 30, 31}) ASSERT_TRUE(lan->add_far_address(host));
  ASSERT_TRUE(lan->route_multicast());
  Json flood_addresses = Json::array();
  for (int i = 0; i < 16; ++i) flood_addresses.push_back(fmt::format("10.77.0.{}", 100 + i));
  const Json mdns_config = {
      {"flood", {{"type", "_googlecast._tcp.local."}, {"instances", 256}, {"addresses", flood_addresses}}},
      {"services", Json::parse(R"([{"type": "_googlecast._tcp.local.", "name": "Cast-ten", "port": 8009,
          "host": "tv-ten.local.", "addresses": ["10.77.0.10"], "txt": {"fn": "Lobby TV", "md": "Chromecast"}}])")}};
  test::MdnsLab::Responder flood(lan->far_name(), test::LanNamespace::address(2), mdns_config);
  ASSERT_TRUE(flood.ok());
  const Json network = {
      {"listen", Json::array({Json::array({"10.77.0.10", 5555})})},
      {"ssdp",
       {{"group_interface", "10.77.0.2"},
        {"replies",
         Json::array({Json{{"from", "10.77.0.10"},
                           {"st", "ssdp:all"},
                           {"headers", Json::array({Json::array({"SERVER", "Linux/5.4 UPnP/1.0 Philips"})})}}})}}},
      {"ssdp_flood", {{"from", {"10.77.0.30", "10.77.0.31"}}, {"seconds", 15}}}};
  test::LanTvResponder ports(network, lan->far_name());
  ASSERT_TRUE(ports.ok());

  // Each source on its own: one entry per instance and address, one record per sender. Every
  // service here is one sender's claim about another address: that sender's share.
  const auto mdns_hosts = browse_mdns(2s);
  EXPECT_EQ(mdns_hosts.size(), mdns::kClaimsPerSender) << "the flood did not arrive, or took more than its share";
  const auto ssdp = asio::co_spawn(runtime_executor(), search_ssdp(2s), asio::use_future).get();
  EXPECT_GE(ssdp.size(), 1u);
  EXPECT_LE(ssdp.size(), 3u);
  for (const auto& r : ssdp) EXPECT_LE(r.hints.size(), SsdpReplyFold::kDefaultHintLimit) << r.ip;

  test::FakeTv tv;
  tv.set_network(
      "10.77.0.10:5555",
      {{"connect", "ok"},
       {"device",
        {{"props", test::default_tv_props("10.77.0.10:5555")}, {"packages", Json::object()}, {"accounts", 0}}}});
  AppState state;
  ASSERT_TRUE(install_adb(state, tv.backend()));
  test::reset_peak_resident();
  const auto before = test::resident_bytes();
  auto reply = test::call(state, "survey_scan", {{"ranges", {"10.77.0.10"}}});
  const auto growth = test::peak_growth_since(before);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_LT(growth, 64ull << 20) << "resident memory grew by " << growth;
  // 16 flood addresses, the two SSDP senders and the TV.
  EXPECT_LE(reply.value.size(), 19u);
  const std::string mac = far_mac(*lan);
  Json real;
  for (const auto& row : reply.value)
    if (row["ip"] == "10.77.0.10") real = row;
  EXPECT_EQ(to_json_text(real),
            fmt::format(R"({{"ip":"10.77.0.10","mac":"{0}","name":"Lobby TV","brand":"Philips","model":"Chromecast",)"
                        R"("android_version":"11","os":"android","status":"ready","device_owner":false}})",
                        mac));
}

}  // namespace
}  // namespace qelvo
