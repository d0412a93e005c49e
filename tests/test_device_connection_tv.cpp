// The connection commands against the simulated TV.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/dispatch.hpp"
#include "support/fake_tv.hpp"

namespace qelvo {
namespace {

using test::FakeTv;

// Each test scripts a FakeTv, runs a connection command through test::call and checks both the
// reply and the progress events. gtest builds a new fixture for every test, so TVs, network
// entries and canned responses never carry over. SetUp must put the FakeTv's backend into state
// before a command runs.
struct TvCommand : ::testing::Test {
  FakeTv tv;
  AppState state;
  test::EventRecorder events;
  void SetUp() override { ASSERT_TRUE(install_adb(state, tv.backend())); }

  // Collects the stage of each progress event and checks on the way that it names the expected
  // target. An event for another target fails the test, yet its stage still lands in the result.
  std::vector<std::string> stages(const std::string& target) const {
    std::vector<std::string> out;
    for (auto& e : events.named("device://connect-progress")) {
      EXPECT_EQ(e.payload["target"], target);
      out.push_back(e.payload["stage"]);
    }
    return out;
  }
};

TEST_F(TvCommand, DeviceListAnswersEntriesInAdbOrder) {
  // With no TV attached the answer is an empty array, not null or an error.
  EXPECT_EQ(to_json_text(test::call(state, "device_list").value), "[]");
  tv.add_tv("TV0001", {{"model", "Hotel_TV_55"}});
  tv.add_tv("192.168.1.20:5555", {{"state", "offline"}});
  tv.add_tv("adb-TV3-x._adb-tls-connect._tcp", {{"state", "authorizing"}});
  auto r = test::call(state, "device_list");
  ASSERT_TRUE(r.ok) << r.error;
  // An assertion rather than an expectation, because the lines below index entries 0 to 2.
  ASSERT_EQ(r.value.size(), 3u);
  // The underscores adb prints in the model come back as spaces, and the whole entry is compared,
  // so an extra key would fail too.
  EXPECT_EQ(r.value[0],
            (Json{{"serial", "TV0001"}, {"transport", "usb"}, {"state", "device"}, {"model", "Hotel TV 55"}}));
  EXPECT_EQ(r.value[1]["transport"], "tcp");
  EXPECT_EQ(r.value[1]["state"], "offline");
  // An mDNS service name counts as tcp although it holds no address or port. The state
  // "authorizing" is reported as "unknown".
  EXPECT_EQ(r.value[2]["transport"], "tcp");
  EXPECT_EQ(r.value[2]["state"], "unknown");
}

TEST_F(TvCommand, ConnectAuthorisedAfterPolls) {
  tv.set_network("192.168.1.20:5555", {{"connect", "unauthorized"}, {"device", {{"authorize_after", 2}}}});
  // A null waitSecs is accepted like a missing one and gives the default of 60, which the first
  // event reports below.
  auto r = test::call(state, "device_connect", {{"ip", "192.168.1.20"}, {"port", 5555}, {"waitSecs", nullptr}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["serial"], "192.168.1.20:5555");
  EXPECT_EQ(r.value["state"], "device");
  // The whole list is compared, so a second auth_pending event during the polls would fail the
  // test.
  EXPECT_EQ(stages("192.168.1.20:5555"), (std::vector<std::string>{"connecting", "auth_pending"}));
  EXPECT_EQ(events.named("device://connect-progress")[0].payload["waitSecs"], 60);
}

TEST_F(TvCommand, ConnectNeverAccepted) {
  tv.set_network("192.168.1.21:5555", {{"connect", "unauthorized"}});
  // A waitSecs of 0 is raised to 10, as the auth_pending event shows.
  auto r = test::call(state, "device_connect", {{"ip", "192.168.1.21"}, {"port", 5555}, {"waitSecs", 0}});
  EXPECT_EQ(r.error, "auth_pending");
  auto ev = events.named("device://connect-progress");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].payload["stage"], "auth_pending");
  EXPECT_EQ(ev[1].payload["waitSecs"], 10);
}

TEST_F(TvCommand, ConnectOfflineAndUnknownEntriesAreAnswers) {
  tv.set_network("192.168.1.22:5555", {{"connect", "ok"}});
  // adb says connected while its list shows the TV offline: that entry is the answer.
  tv.add_tv("192.168.1.23:5555", {{"state", "offline"}});
  // The argv value is a pattern, hence the escaped dots. The canned reply makes connect succeed
  // while the list keeps the offline entry.
  tv.add_response({{"argv", "connect 192\\.168\\.1\\.23:5555"}, {"stdout", "connected to 192.168.1.23:5555\n"}});
  auto ok = test::call(state, "device_connect", {{"ip", "192.168.1.22"}, {"port", 5555}});
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.value["state"], "device");
  EXPECT_EQ(stages("192.168.1.22:5555"), std::vector<std::string>{"connecting"});
  auto offline = test::call(state, "device_connect", {{"ip", "192.168.1.23"}, {"port", 5555}});
  ASSERT_TRUE(offline.ok) << offline.error;
  EXPECT_EQ(offline.value["state"], "offline");

  // adb says connected, but its list holds no such entry: the entry is made up.
  tv.add_response({{"argv", "connect 192\\.168\\.1\\.24:5555"}, {"stdout", "connected to 192.168.1.24:5555\n"}});
  auto made_up = test::call(state, "device_connect", {{"ip", "192.168.1.24"}, {"port", 5555}});
  ASSERT_TRUE(made_up.ok) << made_up.error;
  // Comparing the text also pins the key order and shows that a made-up entry has no model key.
  EXPECT_EQ(to_json_text(made_up.value), R"({"serial":"192.168.1.24:5555","transport":"tcp","state":"unknown"})");

  // Nothing was set up for this address, so the connect is refused and adb's own message follows
  // the "connect failed: " prefix.
  auto refused = test::call(state, "device_connect", {{"ip", "192.168.1.25"}, {"port", 5555}});
  EXPECT_EQ(refused.error, "connect failed: failed to connect to '192.168.1.25:5555': Connection refused");
}

TEST_F(TvCommand, WirelessConnectMovesTheTvToPort5555) {
  // The TV's adb on port 5555 is a listener of our own on a loopback address.
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Lets bind succeed while connections from an earlier run still linger on the port.
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(5555);
  ::inet_pton(AF_INET, "127.0.0.7", &a.sin_addr);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The kernel completes TCP handshakes for a listening socket by itself, so no accept call is
  // needed for the port to look open.
  ASSERT_EQ(::listen(s, 8), 0);
  tv.set_network("127.0.0.7:37145", {{"connect", "ok"}, {"device", {{"model", "Hotel_TV_55"}}}});

  // The listener must stay open for the whole call. The wait of 1000 seconds is cut to 180, which
  // the first event reports.
  auto r = test::call(state, "device_wireless_connect", {{"ip", "127.0.0.7"}, {"port", 37145}, {"waitSecs", 1000}});
  ::close(s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["serial"], "127.0.0.7:5555");
  EXPECT_EQ(r.value["state"], "device");
  // Events keep the target the caller asked for, port 37145, while the reply carries the new
  // serial on port 5555.
  auto got = stages("127.0.0.7:37145");
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], "tcpip");
  EXPECT_EQ(got[1], "port_wait");
  EXPECT_EQ(got[2], "connecting");
  EXPECT_EQ(events.named("device://connect-progress")[0].payload["waitSecs"], 180);
}

TEST_F(TvCommand, WirelessConnectRefusedOrNetwork) {
  tv.set_network("192.168.1.30:37145", {{"connect", "refused"}});
  tv.set_network("192.168.1.31:37145", {{"connect", "no_route"}});
  EXPECT_EQ(test::call(state, "device_wireless_connect", {{"ip", "192.168.1.30"}, {"port", 37145}}).error,
            "connect_refused");
  // Only the tcpip stage was sent, so the command gave up before waiting for port 5555.
  EXPECT_EQ(stages("192.168.1.30:37145"), std::vector<std::string>{"tcpip"});
  EXPECT_EQ(test::call(state, "device_wireless_connect", {{"ip", "192.168.1.31"}, {"port", 37145}}).error, "network");
}

TEST_F(TvCommand, PairAnswersTheGuidAndSendsNoEvents) {
  tv.set_network("192.168.1.40:37000",
                 {{"pair", {{"code", "482913"}, {"guid", "adb-TV0001-a1b2c3._adb-tls-connect._tcp"}}}});
  auto r = test::call(state, "device_pair", {{"ip", "192.168.1.40"}, {"port", 37000}, {"code", "482913"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(to_json_text(r.value), R"({"guid":"adb-TV0001-a1b2c3._adb-tls-connect._tcp"})");
  // The same pairing entry with a wrong code gives the short error "pair_failed".
  EXPECT_EQ(test::call(state, "device_pair", {{"ip", "192.168.1.40"}, {"port", 37000}, {"code", "000000"}}).error,
            "pair_failed");
  EXPECT_TRUE(events.named("device://connect-progress").empty());
}

TEST_F(TvCommand, PairWithAnAdbOlderThan30SaysSo) {
  tv.set_network("192.168.1.40:37000", {{"pair", {{"code", "482913"}}}});
  // Changes the simulated adb's version to 29. The pairing code below is the right one, so only
  // the version can cause the failure.
  tv.edit([](Json& s) { s["adb"]["version"] = 29; });
  auto r = test::call(state, "device_pair", {{"ip", "192.168.1.40"}, {"port", 37000}, {"code", "482913"}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, "adb_too_old");
}

}  // namespace
}  // namespace qelvo
