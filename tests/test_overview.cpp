// device_overview against the simulated TV.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/app_state.hpp"
#include "provision/launcher_records.hpp"
#include "support/dispatch.hpp"
#include "support/fake_tv.hpp"
#include "support/temp_home.hpp"

namespace qelvo {
namespace {

constexpr const char* kGoogleHome = "com.google.android.tvlauncher/.MainActivity";

class Overview : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(install_adb(state, tv.backend())); }
  Reply overview(const std::string& serial) { return test::call(state, "device_overview", {{"serial", serial}}); }

  test::TempHome home;
  test::FakeTv tv;
  AppState state;
};

TEST_F(Overview, NetworkSerialWithTheAppAsOwnerAndHome) {
  tv.add_tv(
      "192.168.1.20:5555",
      {{"props", test::default_tv_props("SVL55A0001")},
       {"settings", {{"global", {{"device_name", "Room 101"}}}}},
       {"interfaces", Json::array({{{"name", "wlan0"}, {"inet", "10.0.0.7/24"}}})},
       {"packages", {{"dev.korumex.iptv", {{"versionCode", 10500}, {"versionName", "1.5.0"}}}}},
       {"owners", Json::array({{{"user", 0},
                                {"component", "dev.korumex.iptv/.app.device.IptvDeviceAdminReceiver"},
                                {"flags", "DeviceOwner"}}})},
       {"home", {{"default", "dev.korumex.iptv/.app.MainActivity"}, {"activities", Json::array({kGoogleHome})}}}});
  ASSERT_TRUE(store_launcher_record(*launcher_records_path(), "SVL55A0001", kGoogleHome));
  auto reply = overview("192.168.1.20:5555");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(to_json_text(reply.value),
            R"({"serial":"192.168.1.20:5555","name":"Room 101","model":"Hotel TV 55","androidVersion":"11","sdk":30,)"
            R"("ip":"192.168.1.20","installed":{"versionName":"1.5.0","versionCode":10500},)"
            R"("launcher":{"current":"dev.korumex.iptv/.app.MainActivity","isOurs":true,)"
            R"("recorded":"com.google.android.tvlauncher/.MainActivity","deviceOwner":true}})");
}

TEST_F(Overview, AbsentFactsAreNull) {
  tv.add_tv(
      "TV0001",
      {{"interfaces", Json::array()},
       {"home", {{"default", nullptr}, {"activities", Json::array({kGoogleHome, "com.android.tv.launcher/.Home"})}}}});
  auto reply = overview("TV0001");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(
      to_json_text(reply.value),
      R"({"serial":"TV0001","name":"Hotel TV 55","model":"Hotel TV 55","androidVersion":"11","sdk":30,)"
      R"("ip":null,"installed":null,"launcher":{"current":null,"isOurs":false,"recorded":null,"deviceOwner":false}})");

  tv.add_tv("TV0002", {{"packages", {{"dev.korumex.iptv", {{"versionCode", 7}}}}}});
  reply = overview("TV0002");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(to_json_text(reply.value["installed"]), R"({"versionName":null,"versionCode":7})");
}

TEST_F(Overview, FailuresAreTheErrorsText) {
  tv.add_tv("TV0001");
  tv.add_response(
      {{"shell", "dumpsys package dev\\.korumex\\.iptv.*"}, {"stderr", "error: device offline\n"}, {"exit", 1}});
  auto reply = overview("TV0001");
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "device offline");
  AppState no_adb;
  EXPECT_EQ(test::call(no_adb, "device_overview", {{"serial", "TV0001"}}).error, "adb not ready");

  // No roaming folder: the call fails before any adb command.
  std::string saved_home = std::getenv("HOME");
  std::string saved_config = std::getenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  tv.clear_log();
  reply = overview("TV0001");
  ::setenv("HOME", saved_home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  EXPECT_EQ(reply.error, "home folder not known");
  EXPECT_TRUE(tv.argv_log().empty());
}

}  // namespace
}  // namespace qelvo
