// survey_scan end to end on a network of its own: real mDNS, SSDP and TCP
// responders, the simulated TV behind adb.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/app_state.hpp"
#include "support/dispatch.hpp"
#include "support/fake_tv.hpp"
#include "support/lan_tv_responder.hpp"
#include "support/mdns_responder.hpp"

namespace qelvo {
namespace {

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
  test::MdnsLab lab;
  if (!lab.ok()) GTEST_SKIP() << "network tests skipped: " << lab.error();
  // Two TV addresses on this side of the link; the mDNS responder on the other
  // side announces one of them and a third TV that only speaks mDNS.
  ASSERT_EQ(std::system("ip addr add 10.77.0.10/32 dev eth0 && ip addr add 10.77.0.11/32 dev eth0 && "
                        "ip route add 224.0.0.0/4 dev eth0"),
            0);
  const Json services = Json::parse(R"([
    {"type": "_googlecast._tcp.local.", "name": "Cast-ten", "port": 8009, "host": "tv-ten.local.",
     "addresses": ["10.77.0.10"], "txt": {"fn": "Lobby TV", "md": "Chromecast"}},
    {"type": "_googlecast._tcp.local.", "name": "Lounge", "port": 8009, "host": "tv-twenty.local.",
     "addresses": ["10.77.0.20"], "txt": {"md": "SONY TV"}}
  ])");
  test::MdnsLab::Responder mdns(lab, services);
  ASSERT_TRUE(mdns.ok());
  const Json network = {
      {"listen", Json::array({Json::array({"10.77.0.10", 5555}), Json::array({"10.77.0.11", 5555})})},
      {"ssdp",
       {{"group_interface", "10.77.0.1"},
        {"replies", Json::array({Json{{"from", "10.77.0.10"},
                                      {"st", "ssdp:all"},
                                      {"headers", Json::array({Json::array({"SERVER", "Linux/5.4 UPnP/1.0 Philips"})})}}})}}}};
  test::LanTvResponder ports(network);
  ASSERT_TRUE(ports.ok());

  test::FakeTv tv;
  tv.set_network("10.77.0.10:5555", {{"connect", "ok"},
                                      {"device", {{"props", test::default_tv_props("10.77.0.10:5555")},
                                                  {"packages", Json::object()},
                                                  {"accounts", 0}}}});
  tv.set_network("10.77.0.11:5555", {{"connect", "unauthorized"}});
  AppState state;
  ASSERT_TRUE(install_adb(state, tv.backend()));

  auto reply = test::call(state, "survey_scan", {{"ranges", {" 10.77.0.9 - 10.77.0.12 "}}});
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(to_json_text(reply.value),
            R"([{"ip":"10.77.0.10","name":"Lobby TV","brand":"Philips","model":"Chromecast","android_version":"11",)"
            R"("os":"android","status":"ready","device_owner":false},)"
            R"({"ip":"10.77.0.11","os":"android","status":"needs_debug_auth"},)"
            R"({"ip":"10.77.0.20","name":"Lounge","brand":"Sony","model":"SONY TV","os":"android","status":"dev_mode_off"}])");
}

}  // namespace
}  // namespace qelvo
