// The device command frame and the connection commands, without a TV.
#include <gtest/gtest.h>

#include "commands/device_connection.hpp"
#include "commands/device_frame.hpp"
#include "support/dispatch.hpp"

namespace qelvo {
namespace {

TEST(DeviceFrame, ArgumentFailuresNameKeyAndCommand) {
  AppState no_adb;
  struct Case {
    const char* command;
    Json args;
    const char* text;
  } cases[] = {
      {"device_connect",
       {{"ip", "192.168.1.7"}},
       "invalid args `port` for command `device_connect`: command device_connect missing required key port"},
      {"device_connect",
       {{"ip", "192.168.1.7"}, {"port", "5555"}},
       "invalid args `port` for command `device_connect`: invalid type: string \"5555\", expected u16"},
      {"device_connect",
       {{"ip", "192.168.1.7"}, {"port", 70000}},
       "invalid args `port` for command `device_connect`: invalid value: integer `70000`, expected u16"},
      {"device_connect",
       {{"ip", "192.168.1.7"}, {"port", 5555}, {"waitSecs", -1}},
       "invalid args `waitSecs` for command `device_connect`: invalid value: integer `-1`, expected u64"},
      // The first failing key ends the call: `ip` is named even though `port` is bad too.
      {"device_wireless_connect",
       {{"ip", 7}, {"port", "x"}},
       "invalid args `ip` for command `device_wireless_connect`: invalid type: integer `7`, expected a string"},
      {"device_pair",
       {{"ip", "192.168.1.7"}, {"port", 37000}},
       "invalid args `code` for command `device_pair`: command device_pair missing required key code"},
      {"device_find_connect_port",
       {{"ip", "192.168.1.7"}, {"guid", 5}},
       "invalid args `guid` for command `device_find_connect_port`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = test::call(no_adb, c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.error, c.text);
  }
}

TEST(DeviceFrame, OwnChecksComeBeforeAdbNotReady) {
  AppState no_adb;
  test::EventRecorder events;
  struct Case {
    const char* command;
    Json args;
    const char* text;
  } cases[] = {
      {"device_list", Json::object(), "adb not ready"},
      // device_connect has no checks of its own: anything reaches the backend step.
      {"device_connect", {{"ip", ""}, {"port", 0}}, "adb not ready"},
      {"device_connect", {{"ip", "192.168.1.7"}, {"port", 5555}, {"waitSecs", nullptr}}, "adb not ready"},
      {"device_wireless_connect", {{"ip", "192.168.01.7"}, {"port", 37145}}, "invalid_target"},
      {"device_wireless_connect", {{"ip", "192.168.1.7"}, {"port", 0}}, "invalid_target"},
      {"device_wireless_connect", {{"ip", "192.168.1.7"}, {"port", 37145}, {"waitSecs", 5}}, "adb not ready"},
      {"device_pair", {{"ip", "tv.local"}, {"port", 0}, {"code", "12345"}}, "invalid_code"},
      {"device_pair", {{"ip", "tv.local"}, {"port", 37000}, {"code", "123456"}}, "invalid_target"},
      {"device_pair", {{"ip", "192.168.1.7"}, {"port", 0}, {"code", "123456"}}, "invalid_target"},
      {"device_pair", {{"ip", "192.168.1.7"}, {"port", 37000}, {"code", "123456"}}, "adb not ready"},
      {"device_find_connect_port", {{"ip", "192.168.1.7:5555"}}, "invalid_target"},
      {"device_find_connect_port", {{"ip", "tv.local"}, {"guid", "adb-X"}}, "invalid_target"},
      {"device_find_connect_port", {{"ip", "192.168.100.100.1"}}, "invalid_target"},
  };
  for (const auto& c : cases) {
    auto r = test::call(no_adb, c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command << " " << c.args.dump();
    EXPECT_EQ(r.error, c.text) << c.command << " " << c.args.dump();
  }
  EXPECT_TRUE(events.named("device://connect-progress").empty());

  AppState poisoned;
  poisoned.poisoned = true;
  EXPECT_EQ(test::call(poisoned, "device_list").error, "state poisoned");
}

TEST(DeviceFrame, EmptySerialNeverReachesAdb) {
  EXPECT_EQ(check_serial(""), "invalid_serial");
  EXPECT_EQ(check_serial("TV0001"), std::nullopt);
}

TEST(DeviceFrame, ValidTarget) {
  struct Case {
    std::string ip;
    std::uint16_t port;
    bool ok;
  } cases[] = {
      {"192.168.1.7", 37145, true},
      {"192.168.1.7", 0, false},
      {"0.0.0.0", 1, true},
      {"255.255.255.255", 1, true},
      {"192.168.01.7", 5555, false},
      {"192.168.1.256", 5555, false},
      {"192.168.1", 5555, false},
      {"1.2.3.4.5", 5555, false},
      {"192.168.1.7.", 5555, false},
      {" 192.168.1.7", 5555, false},
      {"192.168.1.7 ", 5555, false},
      {"tv.local", 5555, false},
      {"fe80::1", 5555, false},
      {"192.168.1.7:5555", 5555, false},
      {"+1.2.3.4", 5555, false},
      {"1..2.3", 5555, false},
      {"", 5555, false},
      {"0001.2.3.4", 5555, false},
      {"192.168.100.1000", 5555, false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_target(c.ip, c.port), c.ok) << "'" << c.ip << "' " << c.port;
  EXPECT_FALSE(valid_ipv4_text("192.168.100.1000"));
}

TEST(DeviceFrame, ErrorWords) {
  struct Case {
    AdbError e;
    const char* code;     // wireless connect and pair
    const char* connect;  // device_connect
  } cases[] = {
      {AdbError::adb_missing("No such file or directory"), "adb_missing",
       "adb is not available: No such file or directory"},
      {AdbError::device_not_found("x"), "failed", nullptr},
      {AdbError::unauthorized(), "unauthorized", "unauthorized"},
      {AdbError::offline(), "failed", "device offline"},
      {AdbError::connect_failed("cannot connect"), "failed", nullptr},
      {AdbError::pair_failed(), "pair_failed", nullptr},
      {AdbError::wireless_error(WirelessErrorKind::ConnectRefused), "connect_refused", "connect_refused"},
      {AdbError::wireless_error(WirelessErrorKind::AuthPending), "auth_pending", "auth_pending"},
      {AdbError::wireless_error(WirelessErrorKind::TcpipFailed), "tcpip_failed", "tcpip_failed"},
      {AdbError::io("broken pipe"), "failed", nullptr},
      {AdbError::timeout("adb", 30), "timeout", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adb_error_code(c.e), c.code);
    EXPECT_EQ(connect_error_text(c.e), c.connect ? std::string(c.connect) : adb_error_message(c.e));
  }
}

TEST(DeviceConnect, WaitClampAndTarget) {
  struct Case {
    std::optional<std::uint64_t> in;
    std::uint64_t out;
  } cases[] = {{std::nullopt, 60}, {0, 10}, {5, 10}, {10, 10}, {11, 11}, {179, 179}, {180, 180}, {1000, 180}};
  for (const auto& c : cases) EXPECT_EQ(clamp_wait_secs(c.in), c.out);
  EXPECT_EQ(connect_target("192.168.1.7", 5555), "192.168.1.7:5555");
  EXPECT_EQ(connect_target("", 5555), ":5555");
  EXPECT_EQ(connect_target(" TV ", 0), " TV :0");
  EXPECT_EQ(to_json_text(connect_progress_payload("192.168.1.7:5555", ConnectStage::Connecting, 60)),
            R"({"target":"192.168.1.7:5555","stage":"connecting","waitSecs":60})");
}

TEST(DevicePair, CodeAndGuidRules) {
  for (const char* good : {"123456", "000000"}) EXPECT_TRUE(valid_pairing_code(good)) << good;
  for (const char* bad : {"12345", "1234567", "12a456", " 123456", "123456 ", "12 456", "", "\xD9\xA1\xD9\xA2\xD9\xA3"})
    EXPECT_FALSE(valid_pairing_code(bad)) << bad;

  EXPECT_TRUE(valid_pairing_guid("adb-"));
  EXPECT_TRUE(valid_pairing_guid("adb-R58M12ABC-Xyz1Q9"));
  EXPECT_TRUE(valid_pairing_guid("adb-a.b_c-D"));
  EXPECT_TRUE(valid_pairing_guid("adb-" + std::string(124, 'x')));
  EXPECT_FALSE(valid_pairing_guid("adb-" + std::string(125, 'x')));
  for (const char* bad : {"adb", "ADB-123", "xadb-1", "adb-1 2", "adb-1/2", "adb-\xC3\xA9"})
    EXPECT_FALSE(valid_pairing_guid(bad)) << bad;
}

TEST(DeviceFindConnectPort, HitRules) {
  const Ipv4 ip{192, 168, 1, 7};
  auto v4 = [](Ipv4 a) { return IpAddress{a}; };
  Ipv6 mapped{};
  mapped[10] = mapped[11] = 0xFF;
  mapped[12] = 192, mapped[13] = 168, mapped[14] = 1, mapped[15] = 7;
  const std::optional<std::string> guid = "adb-R58M-Xyz";
  struct Case {
    const char* what;
    std::vector<ConnectServiceRecord> records;
    std::optional<std::string> guid;
    std::optional<std::uint16_t> hit;
  } cases[] = {
      {"guid, other letter case",
       {{"ADB-r58m-xYZ._adb-tls-connect._tcp.local.", 41000, {v4({10, 0, 0, 9})}}},
       guid,
       41000},
      {"guid, longer instance",
       {{"adb-R58M-Xyz2._adb-tls-connect._tcp.local.", 41000, {v4({10, 0, 0, 9})}}},
       guid,
       std::nullopt},
      {"address with another name", {{"adb-OTHER._adb-tls-connect._tcp.local.", 42000, {v4(ip)}}}, guid, 42000},
      {"address announced by the TV itself",
       {{"adb-OTHER._adb-tls-connect._tcp.local.", 42000, {v4(ip)}, ip}},
       std::nullopt,
       42000},
      {"address claimed by another sender: no hit",
       {{"adb-OTHER._adb-tls-connect._tcp.local.", 42000, {v4(ip)}, Ipv4{10, 0, 0, 99}}},
       std::nullopt,
       std::nullopt},
      {"port 0 never, by guid or address",
       {{"adb-R58M-Xyz._adb-tls-connect._tcp.local.", 0, {v4(ip)}}},
       guid,
       std::nullopt},
      {"IPv6 only", {{"adb-OTHER._adb-tls-connect._tcp.local.", 42000, {IpAddress{mapped}}}}, guid, std::nullopt},
      {"name without the marker is compared whole", {{"adb-R58M-Xyz", 43000, {}}}, guid, 43000},
      {"no guid: address only",
       {{"adb-R58M-Xyz._adb-tls-connect._tcp.local.", 41000, {v4({10, 0, 0, 9})}}},
       std::nullopt,
       std::nullopt},
      {"guid pass before address pass, newest first",
       {{"adb-R58M-Xyz._adb-tls-connect._tcp.local.", 41000, {}},
        {"adb-NEW._adb-tls-connect._tcp.local.", 42000, {v4(ip)}}},
       guid,
       41000},
      {"newest record of the address pass",
       {{"adb-A._adb-tls-connect._tcp.local.", 42000, {v4(ip)}},
        {"adb-A._adb-tls-connect._tcp.local.", 42001, {v4(ip)}}},
       std::nullopt,
       42001},
  };
  for (const auto& c : cases) EXPECT_EQ(find_connect_hit(c.records, c.guid, ip), c.hit) << c.what;
  EXPECT_EQ(connect_instance_name("adb-X._adb-tls-connect._tcp.local."), "adb-X");
  EXPECT_EQ(connect_instance_name("adb-X._adb-tls-pairing._tcp.local."), "adb-X._adb-tls-pairing._tcp.local.");
}

}  // namespace
}  // namespace qelvo
