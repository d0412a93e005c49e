// app_version, network_info, adb error texts, and the LAN interface choice.
#include <gtest/gtest.h>

#include "commands/info.hpp"
#include "device/backend.hpp"
#include "net/lan_interface.hpp"
#include "support/dispatch.hpp"

namespace qelvo {
namespace {

TEST(Info, AppVersionFromConfiguration) {
  AppState state;
  auto r = test::call(state, "app_version");
  EXPECT_EQ(to_json_text(r.value), R"({"versionName":"0.1.6","versionCode":1006})");
  EXPECT_EQ(version_answer("1.2.3")["versionCode"], 1002003u);
  EXPECT_EQ(version_answer("1.2.3-beta.1+7")["versionName"], "1.2.3-beta.1+7");
  EXPECT_EQ(version_answer("0.1000.0")["versionCode"], 1000000u);
}

TEST(Info, NetworkRangeUsesEnDash) {
  auto j = network_answer(LanInterface{"wlan0", {192, 168, 1, 37}});
  EXPECT_EQ(to_json_text(j),
            "{\"ip\":\"192.168.1.37\",\"interface\":\"wlan0\",\"range\":\"192.168.1.1\xE2\x80\x93"
            "254\"}");
  EXPECT_EQ(network_answer(LanInterface{"eth0", {10, 20, 30, 40}})["range"],
            "10.20.30.1\u2013"
            "254");
  EXPECT_EQ(to_json_text(network_answer(std::nullopt)), R"({"ip":null,"interface":null,"range":null})");
  AppState state;
  auto r = test::call(state, "network_info");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.size(), 3u);
}

TEST(AdbErrorText, Table) {
  struct Case {
    AdbError e;
    const char* text;
  } cases[] = {
      {AdbError::adb_missing("No such file or directory"), "adb is not available: No such file or directory"},
      {AdbError::device_not_found(), "device  not found"},
      {AdbError::unauthorized(), "device unauthorized: accept the debugging prompt on the TV"},
      {AdbError::offline(), "device offline"},
      {AdbError::connect_failed("invalid ip"), "connect failed: invalid ip"},
      {AdbError::pair_failed(), "pairing failed"},
      {AdbError::wireless_error(WirelessErrorKind::AuthPending), "wireless debugging: auth_pending"},
      {AdbError::wireless_error(WirelessErrorKind::Unsupported), "wireless debugging: unsupported"},
      {AdbError::io("no output"), "io: no output"},
      {AdbError::timeout("install", 180), "timeout: install (180 s)"},
  };
  for (const auto& c : cases) EXPECT_EQ(adb_error_message(c.e), c.text);
}

TEST(DeviceJson, EntryAndInfoKeyOrder) {
  EXPECT_EQ(to_json_text(serialize_device_entry({"192.168.1.20:5555", true, DeviceState::Device, "Hotel_TV"})),
            R"({"serial":"192.168.1.20:5555","transport":"tcp","state":"device","model":"Hotel_TV"})");
  EXPECT_EQ(to_json_text(serialize_device_entry({"ABC", false, DeviceState::Unknown, std::nullopt})),
            R"({"serial":"ABC","transport":"usb","state":"unknown"})");
  EXPECT_EQ(to_json_text(serialize_device_info({"S1", "M", "Maker", "11", 30})),
            R"({"serial":"S1","model":"M","manufacturer":"Maker","androidVersion":"11","sdk":30})");
}

IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) { return IpAddress{Ipv4{a, b, c, d}}; }

TEST(LanInterfaceChoice, ScoringTable) {
  struct Case {
    const char* name;
    IpAddress addr;
    int score;  // -1 skipped
  } cases[] = {
      {"Local Area Connection* 2", v4(192, 168, 137, 1), 0},
      {"wlan0", v4(192, 168, 1, 2), 0},
      {"enp3s0", v4(10, 0, 0, 2), 0},
      {"softap0", v4(192, 168, 43, 1), 1},
      {"ap0", v4(192, 168, 43, 1), 1},
      {"Office LAN", v4(172, 16, 0, 1), 2},
      {"local", v4(10, 1, 1, 1), 2},
      {"lo1", v4(10, 1, 1, 1), 2},
      {"", v4(10, 1, 1, 1), 2},
      {"\xC3\x89THERNET", v4(10, 1, 1, 1), 2},
      {"lo", v4(10, 1, 1, 1), -1},
      {"lo0:1", v4(10, 1, 1, 1), -1},
      {"vEthernet (Default Switch)", v4(172, 20, 0, 1), -1},
      {"VirtualBox Host-Only Network", v4(192, 168, 56, 1), -1},
      {"VMware Network Adapter VMnet8", v4(192, 168, 8, 1), -1},
      {"Bluetooth Network Connection", v4(192, 168, 9, 1), -1},
      {"Tailscale", v4(10, 9, 9, 9), -1},
      {"OpenVPN TAP-Windows6", v4(10, 8, 0, 2), -1},
      {"Loopback Pseudo-Interface 1", v4(10, 0, 0, 1), -1},
      {"docker0", v4(172, 17, 0, 1), -1},
      {"veth12", v4(10, 0, 0, 1), -1},
      {"eth0", v4(169, 254, 1, 1), -1},
      {"eth0", v4(8, 8, 8, 8), -1},
      {"eth0", v4(172, 32, 0, 1), -1},
      {"eth0", IpAddress{Ipv6{0xfe, 0x80}}, -1},
  };
  for (const auto& c : cases) {
    auto s = score_interface(c.name, c.addr);
    if (c.score < 0) {
      EXPECT_FALSE(s.has_value()) << c.name;
    } else {
      ASSERT_TRUE(s.has_value()) << c.name;
      EXPECT_EQ(s->score, c.score) << c.name;
    }
  }
}

TEST(LanInterfaceChoice, EarliestOfBestScoreWins) {
  std::vector<AdapterAddress> list = {
      {"ap0", v4(192, 168, 43, 1)},
      {"Ethernet", v4(192, 168, 1, 10)},
      {"Wi-Fi", v4(10, 0, 0, 5)},
  };
  auto best = choose_lan_interface(list);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->name, "Ethernet");
  EXPECT_EQ(ipv4_text(best->ipv4), "192.168.1.10");
  EXPECT_FALSE(choose_lan_interface({{"lo", v4(10, 0, 0, 1)}, {"tun0", v4(10, 0, 0, 2)}}));
  EXPECT_FALSE(choose_lan_interface({}));
}

TEST(Ipv4Text, ParseAndPrint) {
  EXPECT_EQ(ipv4_text(*parse_ipv4("192.168.0.255")), "192.168.0.255");
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "a.b.c.d", "1.2.3.4 "})
    EXPECT_FALSE(parse_ipv4(bad)) << bad;
}

}  // namespace
}  // namespace qelvo
