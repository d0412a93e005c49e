// Removing the TV app, against the simulated TV.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/app_state.hpp"
#include "provision/launcher_records.hpp"
#include "provision/uninstall.hpp"
#include "support/dispatch.hpp"
#include "support/fake_tv.hpp"
#include "support/temp_home.hpp"

namespace qelvo {
namespace {

constexpr const char* kGoogleHome = "com.google.android.tvlauncher/.MainActivity";
constexpr const char* kBroadcastCmd =
    "am broadcast -a dev.korumex.iptv.debug.CLEAR_DEVICE_OWNER -n "
    "dev.korumex.iptv/.app.device.DebugClearDeviceOwnerReceiver";
constexpr const char* kRemoveAdminCmd =
    "dpm remove-active-admin dev.korumex.iptv/dev.korumex.iptv.app.device.IptvDeviceAdminReceiver";

Json our_owner() {
  return Json::array(
      {{{"user", 0}, {"component", "dev.korumex.iptv/.app.device.IptvDeviceAdminReceiver"}, {"flags", "DeviceOwner"}}});
}

class Uninstall : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(install_adb(state, tv.backend())); }

  void add_tv(const std::string& serial, Json fields = Json::object()) {
    Json base = {
        {"packages", {{"dev.korumex.iptv", {{"versionCode", 10500}}}}},
        {"home", {{"default", "dev.korumex.iptv/.app.MainActivity"}, {"activities", Json::array({kGoogleHome})}}}};
    base.update(fields);
    tv.add_tv(serial, base);
  }

  std::string uninstall(const std::string& serial) {
    auto reply = test::call(state, "app_uninstall", {{"serial", serial}});
    EXPECT_TRUE(reply.ok) << reply.error;
    return to_json_text(reply.value);
  }

  // How often a shell command ran, or with "uninstall", the removal.
  int count(const std::string& what) const {
    if (what == "uninstall") {
      int n = 0;
      for (const auto& argv : tv.argv_log()) n += argv.size() > 2 && argv[2] == "uninstall";
      return n;
    }
    auto shell = tv.shell_log();
    return static_cast<int>(std::count(shell.begin(), shell.end(), what));
  }

  test::TempHome home;
  test::FakeTv tv;
  AppState state;
  std::filesystem::path records = *launcher_records_path();
};

TEST_F(Uninstall, OwnerReleaseSequence) {
  struct Case {
    const char* name;
    Json owners;
    const char* release;
    int list_owners, broadcasts, remove_admins, removals;
    const char* answer;
  } cases[] = {
      {"NOTOWNER", Json::array(), "none", 1, 0, 0, 1, R"({"serial":"NOTOWNER","status":"ok"})"},
      {"BROADCAST", our_owner(), "broadcast", 3, 1, 0, 1, R"({"serial":"BROADCAST","status":"ok"})"},
      {"ADMIN", our_owner(), "remove_admin", 3, 1, 1, 1, R"({"serial":"ADMIN","status":"ok"})"},
      {"LOCKED", our_owner(), "none", 3, 1, 1, 0,
       R"({"serial":"LOCKED","status":"fail","code":"device_owner_locked"})"},
  };
  for (const auto& c : cases) {
    add_tv(c.name, {{"owners", c.owners}, {"owner_release", c.release}});
    tv.clear_log();
    EXPECT_EQ(uninstall(c.name), c.answer) << c.name;
    EXPECT_EQ(count("dpm list-owners"), c.list_owners) << c.name;
    EXPECT_EQ(count(kBroadcastCmd), c.broadcasts) << c.name;
    EXPECT_EQ(count(kRemoveAdminCmd), c.remove_admins) << c.name;
    EXPECT_EQ(count("uninstall"), c.removals) << c.name;
  }
  EXPECT_TRUE(tv.tv("LOCKED")["packages"].contains("dev.korumex.iptv"));
  EXPECT_FALSE(tv.tv("BROADCAST")["packages"].contains("dev.korumex.iptv"));
}

TEST_F(Uninstall, RemovalOutputsAreJudgedByLineAndMarker) {
  struct Case {
    const char* output;
    const char* answer;
  } cases[] = {
      {"Success  \n", R"({"serial":"TV1","status":"ok"})"},
      {"Success\r\n", R"({"serial":"TV1","status":"ok"})"},
      {"Success!\n", R"({"serial":"TV1","status":"fail","code":"uninstall_failed","detail":"Success!"})"},
      {"Failure [DELETE_FAILED_INTERNAL_ERROR]\n",
       R"({"serial":"TV1","status":"fail","code":"not_installed","detail":"Failure [DELETE_FAILED_INTERNAL_ERROR]"})"},
      {"Failure [not installed for 0]\n",
       R"({"serial":"TV1","status":"fail","code":"not_installed","detail":"Failure [not installed for 0]"})"},
      {"Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]\n",
       R"({"serial":"TV1","status":"fail","code":"device_owner_locked","detail":"Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]"})"},
      {"", R"({"serial":"TV1","status":"fail","code":"uninstall_failed"})"},
  };
  add_tv("TV1");
  for (const auto& c : cases) {
    tv.edit([&](Json& s) {
      s["responses"] = Json::array({{{"argv", "uninstall dev\\.korumex\\.iptv"}, {"stdout", c.output}}});
    });
    EXPECT_EQ(uninstall("TV1"), c.answer) << c.output;
  }
}

TEST_F(Uninstall, GivesTheRecordedLauncherBack) {
  add_tv("TV1");
  ASSERT_TRUE(store_launcher_record(records, "TV1", kGoogleHome));
  EXPECT_EQ(uninstall("TV1"), R"({"serial":"TV1","status":"ok"})");
  EXPECT_EQ(tv.tv("TV1")["home"]["default"], kGoogleHome);
  EXPECT_FALSE(find_launcher_record(records, "TV1"));

  // Without a record the file is not written at all.
  std::filesystem::remove(records);
  add_tv("TV2");
  EXPECT_EQ(uninstall("TV2"), R"({"serial":"TV2","status":"ok"})");
  EXPECT_FALSE(std::filesystem::exists(records));

  // A record that is no component: still removed, the record stays.
  add_tv("TV3");
  ASSERT_TRUE(store_launcher_record(records, "TV3", "no component"));
  EXPECT_EQ(uninstall("TV3"), R"({"serial":"TV3","status":"ok"})");
  EXPECT_EQ(find_launcher_record(records, "TV3")->previous, "no component");
}

TEST_F(Uninstall, AdbErrorsBecomeOutcomes) {
  tv.add_tv("TV1", {{"state", "unauthorized"}});
  EXPECT_EQ(
      uninstall("TV1"),
      R"({"serial":"TV1","status":"fail","code":"unauthorized","detail":"device unauthorized: accept the debugging prompt on the TV"})");
  EXPECT_EQ(test::call(state, "app_uninstall", {{"serial", ""}}).error, "invalid_serial");
}

}  // namespace
}  // namespace qelvo
