// The device fact, screenshot, control and remote commands against the simulated TV.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/app_state.hpp"
#include "support/dispatch.hpp"
#include "support/fake_tv.hpp"
#include "tv/parsers.hpp"
#include "util/base64.hpp"

namespace qelvo {
namespace {

using ::testing::HasSubstr;

// These texts are compared whole with what the TV received, so a change to a command's wording,
// quoting or spacing has to be made here as well.
constexpr const char* kOwnersCmd = "dpm list-owners";
constexpr const char* kUsersCmd = "pm list users";
// grep keeps the count line and the account lines, then sed cuts each line after its first brace:
// "Account {name=x, type=y}" leaves the TV as "Account {". Accounts can be counted without their
// names being read.
constexpr const char* kAccountsCmd = "dumpsys account | grep -E 'Accounts:|Account [{]' | sed -e 's/{.*/{/'";
// The bracket expression [[] matches a literal opening bracket without a backslash, which would
// need care inside nested quoting.
constexpr const char* kPackageCmd =
    "dumpsys package dev.korumex.iptv | grep -E 'Package [[]|versionCode=|versionName=|enabled='";

// Runs commands through the dispatcher against a FakeTv and lets tests look at three things: the
// reply, the shell commands the TV received and the state it was left in. Members are destroyed in
// reverse order, so state goes before the tv whose backend it uses.
class TvCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(install_adb(state, tv.backend())); }

  Reply call(const std::string& name, const Json& args) { return test::call(state, name, args); }
  // On failure this records the test failure and returns the error text, so the caller's
  // comparison shows the error as well.
  std::string answer(const std::string& name, const Json& args) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.error;
    return reply.ok ? to_json_text(reply.value) : reply.error;
  }

  // The shell command texts the TV received, in order.
  std::vector<std::string> shell_commands() const {
    std::vector<std::string> out;
    for (const auto& argv : tv.argv_log()) {
      // Words before "shell" are dropped, and adb calls without that word are skipped. A test that
      // must prove adb was not run at all therefore looks at argv_log instead.
      auto it = std::find(argv.begin(), argv.end(), "shell");
      if (it == argv.end()) continue;
      std::string text;
      // Joins the remaining words with single spaces, with none before the first.
      for (++it; it != argv.end(); ++it) text += (text.empty() ? "" : " ") + *it;
      out.push_back(text);
    }
    return out;
  }

  test::FakeTv tv;
  AppState state;
};

TEST_F(TvCommands, PropsAnswerTheTvsOwnSerial) {
  // The adb serial is a network address, while the TV's own property holds another serial. The
  // reply must carry the latter.
  tv.add_tv("192.168.1.20:5555", {{"props", {{"ro.serialno", "SVL55A0001"}}}});
  EXPECT_EQ(answer("device_props", {{"serial", "192.168.1.20:5555"}}),
            R"({"serial":"SVL55A0001","model":"Hotel TV 55","manufacturer":"Sunvale","androidVersion":"11","sdk":30})");
  auto missing = call("device_props", {{"serial", "NOPE"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_THAT(missing.error, HasSubstr("not found"));
}

TEST_F(TvCommands, PrecheckRunsTheFourCommandsInOrder) {
  // Two users give extraUsers 1, because the owner with id 0 is not extra.
  tv.add_tv("TV0001",
            {{"owners", Json::array({{{"user", 0}, {"component", "com.tcl.mdm/.MdmAdmin"}, {"flags", "DeviceOwner"}}})},
             {"accounts", 2},
             {"users", Json::array({{{"id", 0}, {"name", "Owner"}, {"flags", "c13"}, {"running", true}},
                                    {{"id", 10}, {"name", "Guest"}, {"flags", "404"}}})},
             {"packages", {{"dev.korumex.iptv", {{"versionCode", 10500}, {"versionName", "1.5.0"}}}}}});
  EXPECT_EQ(
      answer("device_precheck", {{"serial", "TV0001"}}),
      R"({"alreadyOwner":false,"otherOwner":"com.tcl.mdm/.MdmAdmin","accounts":2,"extraUsers":1,"appInstalledVersion":"1.5.0"})");
  // Comparing the full list proves both the order and that no further shell command was run.
  EXPECT_EQ(shell_commands(), (std::vector<std::string>{kOwnersCmd, kUsersCmd, kAccountsCmd, kPackageCmd}));
}

TEST_F(TvCommands, PrecheckOfAFreshTvAndOfOurOwnOwner) {
  tv.add_tv("TV0001");
  EXPECT_EQ(answer("device_precheck", {{"serial", "TV0001"}}),
            R"({"alreadyOwner":false,"otherOwner":null,"accounts":0,"extraUsers":0,"appInstalledVersion":null})");
  // When the owner is our own package, alreadyOwner is true and otherOwner stays null. The package
  // has a version code but no version name, so appInstalledVersion is null although the app is
  // there.
  tv.add_tv("TV0002", {{"owners", Json::array({{{"user", 0},
                                                {"component", "dev.korumex.iptv/.app.device.IptvDeviceAdminReceiver"},
                                                {"flags", "DeviceOwner"}}})},
                       {"packages", {{"dev.korumex.iptv", {{"versionCode", 3}}}}}});
  EXPECT_EQ(answer("device_precheck", {{"serial", "TV0002"}}),
            R"({"alreadyOwner":true,"otherOwner":null,"accounts":0,"extraUsers":0,"appInstalledVersion":null})");
}

TEST_F(TvCommands, PrecheckStopsAtTheFirstFailedCommand) {
  tv.add_tv("TV0001");
  // Makes only the third command fail. The reply is adb's message without its "error: " prefix,
  // and the package command must not follow.
  tv.add_response({{"shell", "dumpsys account.*"}, {"stderr", "error: device offline\n"}, {"exit", 1}});
  auto reply = call("device_precheck", {{"serial", "TV0001"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "device offline");
  EXPECT_EQ(shell_commands(), (std::vector<std::string>{kOwnersCmd, kUsersCmd, kAccountsCmd}));
}

// Only the package part of the component decides, so the short form, the full form and a bare
// package name all count as ours.
TEST_F(TvCommands, OurAppIsDeviceOwnerByItsPackage) {
  auto owner = [](const char* component) {
    return Json{{"owners", Json::array({{{"user", 0}, {"component", component}, {"flags", "DeviceOwner"}}})}};
  };
  struct Case {
    std::string serial;
    Json fields;
    bool ours;
  } cases[] = {
      {"TV1", Json::object(), false},
      {"TV2", owner("dev.korumex.iptv/.app.device.IptvDeviceAdminReceiver"), true},
      {"TV3", owner("dev.korumex.iptv/dev.korumex.iptv.app.device.IptvDeviceAdminReceiver"), true},
      {"TV4", owner("dev.korumex.iptv"), true},
      {"TV5", owner("com.tcl.mdm/.MdmAdmin"), false},
  };
  auto backend = tv.backend();
  for (const auto& c : cases) {
    tv.add_tv(c.serial, c.fields);
    // Called directly on the backend rather than through a command, so the typed error can be
    // checked below.
    auto ours = our_app_is_device_owner(*backend, c.serial);
    ASSERT_TRUE(ours) << c.serial;
    EXPECT_EQ(*ours, c.ours) << c.serial;
  }
  tv.add_tv("TV6", {{"state", "offline"}});
  auto offline = our_app_is_device_owner(*backend, "TV6");
  // A TV that can't be asked gives an error, not "false"; a caller must be able to tell "not the
  // owner" from "unknown".
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), AdbError::offline());
}

TEST_F(TvCommands, DetailsReadEveryFactInOrder) {
  // wlan0 holds the placeholder address Android shows for a hidden one, so the search has to move
  // on to eth0 and lower-case what it finds there.
  tv.add_tv("TV0001", {{"files",
                        {{"/sys/class/net/wlan0/address", "02:00:00:00:00:00\n"},
                         {"/sys/class/net/eth0/address", "A4:5E:60:12:34:56\n"}}},
                       {"settings", {{"global", {{"device_name", "Lobby TV"}}}}},
                       {"interfaces", Json::array({{{"name", "eth0"}, {"index", 2}, {"inet", "10.20.0.14/16"}}})}});
  EXPECT_EQ(
      answer("device_details", {{"serial", "TV0001"}}),
      R"({"name":"Lobby TV","manufacturer":"Sunvale","model":"Hotel TV 55","androidVersion":"11","sdk":30,)"
      R"("storageFreeBytes":8438444032,"storageTotalBytes":12174180352,"ip":"10.20.0.14","mac":"a4:5e:60:12:34:56"})");
  auto shells = shell_commands();
  // The list is compared from df onwards, which leaves the earlier property reads open to change.
  // The order after that point is fixed.
  auto first_df = std::find(shells.begin(), shells.end(), "df -k /data");
  // Without this check a missing df would only show up as an empty list.
  ASSERT_NE(first_df, shells.end());
  EXPECT_EQ(
      std::vector<std::string>(first_df, shells.end()),
      (std::vector<std::string>{"df -k /data", "cat /sys/class/net/wlan0/address", "cat /sys/class/net/eth0/address",
                                "settings get global device_name", "ip -o -4 addr show"}));
}

TEST_F(TvCommands, DetailsFallBackWhereTheTvSaysNothing) {
  tv.add_tv("192.168.1.20:5555");
  // A refused df makes both storage fields null but does not fail the whole command.
  tv.add_response({{"shell", "df -k /data"}, {"stdout", "df: /data: Permission denied\n"}});
  // No device name is set, so the model takes its place, and with no usable hardware address mac
  // is null. The IP comes from the serial.
  EXPECT_EQ(answer("device_details", {{"serial", "192.168.1.20:5555"}}),
            R"({"name":"Hotel TV 55","manufacturer":"Sunvale","model":"Hotel TV 55","androidVersion":"11","sdk":30,)"
            R"("storageFreeBytes":null,"storageTotalBytes":null,"ip":"192.168.1.20","mac":null})");
  for (const auto& cmd : shell_commands()) EXPECT_NE(cmd, "ip -o -4 addr show");  // the serial gave the address
}

TEST_F(TvCommands, ScreenshotAnswersThePngAsBase64) {
  tv.add_tv("TV0001");
  const std::vector<std::uint8_t> signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  for (std::size_t extra : {1u, 2u, 3u}) {  // 9, 10 and 11 bytes: n mod 3 = 0, 1, 2
    auto png = signature;
    // Adds 0xF0 to 0xF2, which are not ASCII, so handling the image as text anywhere on the way
    // would change the result.
    for (std::size_t i = 0; i < extra; ++i) png.push_back(static_cast<std::uint8_t>(0xF0 + i));
    auto b64 = encode_base64(png);
    // Index 0 is the only TV added; each round replaces its screen in place.
    tv.edit([&](Json& s) { s["devices"][0]["screen_png_b64"] = b64; });
    auto reply = call("device_screenshot", {{"serial", "TV0001"}});
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value, b64);
  }
  // Both sides of the comparison above use encode_base64, so an encoder mistake could cancel out.
  // This checks the encoder against a fixed string.
  EXPECT_EQ(encode_base64(std::vector<std::uint8_t>(signature.begin(), signature.end())), "iVBORw0KGgo=");
  // Text in place of an image, long enough that only its content can get it refused.
  auto not_png = encode_base64(std::vector<std::uint8_t>{'/', 's', 'y', 's', 't', 'e', 'm', ':', ' ', 'n', 'o'});
  tv.edit([&](Json& s) { s["devices"][0]["screen_png_b64"] = not_png; });
  auto refused = call("device_screenshot", {{"serial", "TV0001"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "io: screencap failed");
}

TEST_F(TvCommands, ControlVerdicts) {
  tv.add_tv("TV0001", {{"packages", {{"dev.korumex.iptv", {{"versionCode", 10500}, {"versionName", "1.5.0"}}}}}});
  tv.add_tv("TV0002");
  EXPECT_EQ(answer("device_control", {{"serial", "TV0001"}, {"action", "open_app"}}),
            R"({"serial":"TV0001","status":"ok"})");
  EXPECT_EQ(tv.tv("TV0001")["foreground"], "dev.korumex.iptv/dev.korumex.iptv.app.MainActivity");
  EXPECT_EQ(shell_commands().back(),
            "am start -W -a android.intent.action.MAIN -n dev.korumex.iptv/dev.korumex.iptv.app.MainActivity");

  auto missing = call("device_control", {{"serial", "TV0002"}, {"action", "open_app"}});
  // The call itself succeeds even though the launch failed: the failure is a verdict inside the
  // value, with a status, a code and the TV's own text.
  ASSERT_TRUE(missing.ok);
  EXPECT_EQ(missing.value["status"], "fail");
  EXPECT_EQ(missing.value["code"], "launch_failed");
  EXPECT_THAT(missing.value["detail"].get<std::string>(), HasSubstr("Error: Activity class"));

  EXPECT_EQ(answer("device_control", {{"serial", "TV0001"}, {"action", "force_stop"}}),
            R"({"serial":"TV0001","status":"ok"})");
  EXPECT_EQ(shell_commands().back(), "am force-stop dev.korumex.iptv");
  EXPECT_EQ(answer("device_control", {{"serial", "TV0001"}, {"action", "clear_cache"}}),
            R"({"serial":"TV0001","status":"ok"})");
  EXPECT_EQ(shell_commands().back(), "pm trim-caches 999G");

  // The command normally prints nothing, so output turns the verdict into a warning. The detail is
  // trimmed first and then cut to 300 of the 400 letters; cutting first would count the blanks.
  tv.add_response({{"shell", "pm trim-caches 999G"}, {"stdout", "\n  " + std::string(400, 'w') + "\n"}});
  auto noisy = call("device_control", {{"serial", "TV0001"}, {"action", "clear_cache"}});
  ASSERT_TRUE(noisy.ok);
  EXPECT_EQ(to_json_text(noisy.value),
            R"({"serial":"TV0001","status":"warn","code":"unknown","detail":")" + std::string(300, 'w') + "\"}");

  EXPECT_EQ(answer("device_control", {{"serial", "TV0001"}, {"action", "reboot"}}),
            R"({"serial":"TV0001","status":"ok"})");
  EXPECT_EQ(tv.tv("TV0001")["reboots"], 1);
  // An unknown serial is a "fail" verdict with the code "offline" here, whereas device_props
  // answers the same case with a failed call.
  auto unknown = call("device_control", {{"serial", "GONE"}, {"action", "reboot"}});
  ASSERT_TRUE(unknown.ok);
  EXPECT_EQ(unknown.value["status"], "fail");
  EXPECT_EQ(unknown.value["code"], "offline");
  EXPECT_THAT(unknown.value["detail"].get<std::string>(), HasSubstr("not found"));
}

TEST_F(TvCommands, RemoteKeysSendTheirAndroidNames) {
  tv.add_tv("TV0001");
  EXPECT_EQ(answer("remote_key", {{"serial", "TV0001"}, {"key", "ok"}}), R"({"serial":"TV0001","status":"ok"})");
  EXPECT_EQ(shell_commands().back(), "input keyevent KEYCODE_DPAD_CENTER");
  EXPECT_EQ(answer("remote_key", {{"serial", "TV0001"}, {"key", "mute"}}), R"({"serial":"TV0001","status":"ok"})");
  // The TV keeps the keys in order, and exactly two entries show that neither press was sent
  // twice.
  EXPECT_EQ(tv.tv("TV0001")["keys"], Json::array({"KEYCODE_DPAD_CENTER", "KEYCODE_VOLUME_MUTE"}));

  // An unauthorized TV also gives a verdict, and its detail tells the user what to do on the TV.
  tv.add_tv("TV0002", {{"state", "unauthorized"}});
  EXPECT_EQ(answer("remote_key", {{"serial", "TV0002"}, {"key", "home"}}),
            R"({"serial":"TV0002","status":"fail","code":"unauthorized",)"
            R"("detail":"device unauthorized: accept the debugging prompt on the TV"})");
}

TEST_F(TvCommands, RemoteTextReachesTheTvAsOneLiteralWord) {
  tv.add_tv("TV0001");
  struct Case {
    std::string text, shell;
  } cases[] = {
      {"a b", "input text 'a%sb'"},
      {"   ", "input text '%s%s%s'"},
      {"$(reboot);x|y&z>w<v*?#!%", "input text '$(reboot);x|y&z>w<v*?#!%'"},
      {std::string(200, 'k'), "input text '" + std::string(200, 'k') + "'"},
  };
  std::vector<std::string> typed;
  for (const auto& c : cases) {
    EXPECT_EQ(answer("remote_text", {{"serial", "TV0001"}, {"text", c.text}}), R"({"serial":"TV0001","status":"ok"})");
    // The quotes are part of the command sent, so the TV's shell sees one word even for text made
    // up of spaces or shell signs.
    EXPECT_EQ(shell_commands().back(), c.shell);
    typed.push_back(c.text);
  }
  // The simulated TV's shell parsed each command into exactly one text word.
  EXPECT_EQ(tv.tv("TV0001")["typed"], Json(typed));

  // Empties the log so that the check after the loop covers the rejected texts alone.
  tv.clear_log();
  for (std::string bad :
       {std::string(), std::string(201, 'k'), std::string("caf\u00e9"), std::string("a\tb"), std::string("a\nb"),
        std::string("say \"hi\""), std::string("it's"), std::string("a\\b"), std::string("`reboot`")}) {
    // The reply has no detail key, unlike the failures that come from the TV.
    EXPECT_EQ(answer("remote_text", {{"serial", "TV0001"}, {"text", bad}}),
              R"({"serial":"TV0001","status":"fail","code":"invalid_text"})")
        << bad;
  }
  // The full adb log is empty, so a bad text is turned down before adb is run, not by the TV.
  EXPECT_TRUE(tv.argv_log().empty());
}

}  // namespace
}  // namespace qelvo
