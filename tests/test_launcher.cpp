// Switching the TV app on and off as home launcher, against the simulated TV.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/app_state.hpp"
#include "provision/launcher.hpp"
#include "provision/launcher_records.hpp"
#include "support/dispatch.hpp"
#include "support/fake_tv.hpp"
#include "support/temp_home.hpp"
#include "tv/tv_app.hpp"

namespace qelvo {
namespace {

using ::testing::Contains;
using ::testing::Not;

constexpr const char* kGoogleHome = "com.google.android.tvlauncher/.MainActivity";
constexpr const char* kOtherHome = "com.android.tv.launcher/.Home";
constexpr const char* kRoleCmd = "cmd role add-role-holder android.app.role.HOME dev.korumex.iptv";

Json tv_app_installed() { return {{"dev.korumex.iptv", {{"versionCode", 10500}, {"versionName", "1.5.0"}}}}; }

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(install_adb(state, tv.backend())); }

  // A TV with the TV app installed whose HOME is the stock launcher.
  void add_tv(const std::string& serial, Json fields = Json::object()) {
    Json base = {{"packages", tv_app_installed()},
                 {"home", {{"default", kGoogleHome}, {"activities", Json::array({kGoogleHome})}}}};
    base.update(fields);
    tv.add_tv(serial, base);
  }

  std::string launcher_set(const std::string& serial, bool on) {
    auto reply = test::call(state, "launcher_set", {{"serial", serial}, {"on", on}});
    EXPECT_TRUE(reply.ok) << reply.error;
    return to_json_text(reply.value);
  }

  std::vector<std::string> shell_commands() const { return tv.shell_log(); }

  std::optional<LauncherRecord> record(const std::string& key) { return find_launcher_record(records, key); }

  test::TempHome home;
  test::FakeTv tv;
  AppState state;
  std::filesystem::path records = *launcher_records_path();
};

TEST_F(Launcher, OnRemembersTheStockLauncherAndOnTwiceKeepsTheFirstRecord) {
  add_tv("TV0001");
  EXPECT_EQ(launcher_set("TV0001", true), R"({"serial":"TV0001","status":"ok"})");
  auto first = record("TV0001");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->previous, kGoogleHome);
  auto bytes = launcher_records_text(load_launcher_records(records));

  EXPECT_EQ(launcher_set("TV0001", true), R"({"serial":"TV0001","status":"ok"})");
  EXPECT_EQ(launcher_records_text(load_launcher_records(records)), bytes);
  EXPECT_THAT(shell_commands(), Contains("am force-stop dev.korumex.iptv"));
}

TEST_F(Launcher, OnWithoutTheAppRunsOneCommandAndStoresNothing) {
  tv.add_tv("TV0001", {{"home", {{"default", kGoogleHome}, {"activities", Json::array({kGoogleHome})}}}});
  EXPECT_EQ(launcher_set("TV0001", true), R"({"serial":"TV0001","status":"fail","code":"not_installed"})");
  EXPECT_EQ(shell_commands().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(records));
}

TEST_F(Launcher, OnWithTheChooserRemembersTheFirstOtherListedLauncher) {
  add_tv("TV0001", {{"home", {{"default", nullptr}, {"activities", Json::array({kOtherHome, kGoogleHome})}}}});
  EXPECT_EQ(launcher_set("TV0001", true), R"({"serial":"TV0001","status":"ok"})");
  EXPECT_EQ(record("TV0001")->previous, kOtherHome);

  // Only the TV app listed: nothing to remember, the switch goes on.
  add_tv("TV0002", {{"home", {{"default", nullptr}, {"activities", Json::array()}}}});
  EXPECT_EQ(launcher_set("TV0002", true), R"({"serial":"TV0002","status":"ok"})");
  EXPECT_FALSE(record("TV0002"));
}

TEST_F(Launcher, OnThatDoesNotTakeWarnsWithTheSetAnswer) {
  add_tv("TV0001", {{"home",
                     {{"default", kGoogleHome},
                      {"activities", Json::array({kGoogleHome})},
                      {"set_home", "error"},
                      {"role", false}}}});
  auto answer = launcher_set("TV0001", true);
  EXPECT_EQ(Json::parse(answer)["status"], "warn");
  EXPECT_EQ(Json::parse(answer)["code"], "home_not_set");
  EXPECT_THAT(shell_commands(), Contains(kRoleCmd));  // sdk 30
}

TEST_F(Launcher, RoleCommandOnlyAboveSdk28AndWithoutSuccess) {
  struct Case {
    const char* sdk;
    const char* set_home;
    bool role;
  } cases[] = {{"30", "error", true},
               {"29", "error", true},
               {"28", "error", false},
               {"tv", "error", false},
               {"30", "ok", false}};
  int n = 0;
  for (const auto& c : cases) {
    std::string serial = "TV" + std::to_string(++n);
    Json props = test::default_tv_props(serial);
    props["ro.build.version.sdk"] = c.sdk;
    add_tv(
        serial,
        {{"props", props},
         {"home", {{"default", kGoogleHome}, {"activities", Json::array({kGoogleHome})}, {"set_home", c.set_home}}}});
    tv.clear_log();
    auto answer = set_home_activity(*tv.backend(), serial, std::string(kTvAppHomeActivity));
    ASSERT_TRUE(answer);
    auto cmds = shell_commands();
    if (c.role) {
      EXPECT_EQ(cmds.back(), kRoleCmd) << c.sdk;
      EXPECT_EQ(*answer, "") << c.sdk;  // the role command's own (empty) output
    } else {
      EXPECT_THAT(cmds, Not(Contains(kRoleCmd))) << c.sdk << " " << c.set_home;
    }
  }
  auto refused = set_home_activity(*tv.backend(), "TV1", "not a component");
  ASSERT_FALSE(refused);
  EXPECT_EQ(adb_error_message(refused.error()), "io: invalid component");
}

TEST_F(Launcher, HomeIsComparesRelativeAndFullForms) {
  add_tv("TV0001", {{"home", {{"default", "dev.korumex.iptv/.app.MainActivity"}, {"activities", Json::array()}}}});
  EXPECT_EQ(home_is(*tv.backend(), "TV0001", std::string(kTvAppHomeActivity)), true);
  EXPECT_EQ(home_is(*tv.backend(), "TV0001", kGoogleHome), false);
}

TEST_F(Launcher, OffRestoresTheRecordedLauncherAndForgetsIt) {
  add_tv("TV0001");
  ASSERT_EQ(launcher_set("TV0001", true), R"({"serial":"TV0001","status":"ok"})");
  EXPECT_EQ(launcher_set("TV0001", false), R"({"serial":"TV0001","status":"ok"})");
  EXPECT_FALSE(record("TV0001"));
  EXPECT_EQ(tv.tv("TV0001")["home"]["default"], kGoogleHome);
}

TEST_F(Launcher, OffFailures) {
  // The recorded launcher was removed meanwhile: restore_failed, the record stays.
  add_tv("GONE", {{"home", {{"default", kTvAppHomeActivity}, {"activities", Json::array()}}}});
  ASSERT_TRUE(store_launcher_record(records, "GONE", kOtherHome));
  // (sdk 30: the role command ran last, and its empty answer leaves no detail)
  EXPECT_EQ(launcher_set("GONE", false), R"({"serial":"GONE","status":"fail","code":"restore_failed"})");
  EXPECT_EQ(record("GONE")->previous, kOtherHome);

  // The TV app is device owner: nothing is set.
  add_tv("OWNED", {{"owners", Json::array({{{"user", 0},
                                            {"component", "dev.korumex.iptv/.app.device.IptvDeviceAdminReceiver"},
                                            {"flags", "DeviceOwner"}}})}});
  tv.clear_log();
  EXPECT_EQ(launcher_set("OWNED", false), R"({"serial":"OWNED","status":"fail","code":"device_owner_pins_home"})");
  for (const auto& cmd : shell_commands()) EXPECT_EQ(cmd.find("set-home-activity"), std::string::npos) << cmd;

  // No record and only the TV app listed.
  add_tv("ALONE", {{"home", {{"default", nullptr}, {"activities", Json::array()}}}});
  EXPECT_EQ(launcher_set("ALONE", false), R"({"serial":"ALONE","status":"fail","code":"no_previous_launcher"})");

  // A recorded text that is no component.
  add_tv("ODD");
  ASSERT_TRUE(store_launcher_record(records, "ODD", "no component"));
  EXPECT_EQ(launcher_set("ODD", false),
            R"({"serial":"ODD","status":"fail","code":"unknown","detail":"io: invalid component"})");
}

TEST_F(Launcher, OneRecordPerTvOverNetworkAndUsb) {
  Json props = test::default_tv_props("SVL55A0001");
  add_tv("192.168.1.20:5555", {{"props", props}});
  ASSERT_EQ(launcher_set("192.168.1.20:5555", true), R"({"serial":"192.168.1.20:5555","status":"ok"})");
  EXPECT_TRUE(record("SVL55A0001"));
  // The same TV over USB: its state is shared by editing both entries alike.
  add_tv("SVL55A0001", {{"props", props}, {"home", tv.tv("192.168.1.20:5555")["home"]}});
  EXPECT_EQ(launcher_set("SVL55A0001", false), R"({"serial":"SVL55A0001","status":"ok"})");
  EXPECT_FALSE(record("SVL55A0001"));
}

TEST_F(Launcher, SetArgumentsAreReadStrictly) {
  add_tv("TV0001");
  auto reply = test::call(state, "launcher_set", {{"serial", "TV0001"}, {"on", "true"}});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error,
            "invalid args `on` for command `launcher_set`: invalid type: string \"true\", expected a boolean");
  EXPECT_TRUE(tv.argv_log().empty());
  AppState no_adb;
  EXPECT_EQ(test::call(no_adb, "launcher_set", {{"serial", "TV0001"}, {"on", true}}).error, "adb not ready");
}

}  // namespace
}  // namespace qelvo
