// What reaches the page from a TV that answers too much, garbage or nothing at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>

#include "commands/app_state.hpp"
#include "provision/install.hpp"
#include "provision/launcher.hpp"
#include "provision/overview.hpp"
#include "provision/uninstall.hpp"
#include "support/dispatch.hpp"
#include "support/fake_tv.hpp"
#include "support/https_server.hpp"
#include "support/temp_home.hpp"
#include "survey/host_check.hpp"
#include "tv/readers.hpp"

namespace qelvo {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr std::size_t kTenMegabytes = 10 * 1024 * 1024;
// NUL, ESC, RIGHT-TO-LEFT OVERRIDE, a byte that is never UTF-8, then a visible part.
constexpr std::string_view kGarbage{
    "\0\x1b[2J\u202e\xff"
    "Ab",
    11};

// True when `text` holds a character that sanitize_display_text drops.
bool has_hidden_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto c = decode_utf8_at(text, i);
    if (!c.ok || c.code < 0x20 || (c.code >= 0x7F && c.code <= 0x9F) || (c.code >= 0x202A && c.code <= 0x202E) ||
        (c.code >= 0x2066 && c.code <= 0x2069))
      return true;
    i += c.size;
  }
  return false;
}

class TvLimits : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(install_adb(state, tv.backend())); }

  Json answer(const std::string& command) {
    auto reply = test::call(state, command, {{"serial", "TV1"}});
    EXPECT_TRUE(reply.ok) << command << ": " << reply.error;
    // Bounded whatever the TV sent: a few values of at most 4 KiB each.
    EXPECT_LT(to_json_text(reply.value).size(), 64u * 1024) << command;
    return reply.value;
  }

  test::TempHome home;
  test::FakeTv tv;
  AppState state;
};

TEST_F(TvLimits, TenMegabyteLinesAreCutAndShownNamesKeepNoControlCharacters) {
  tv.add_tv("TV1", {{"packages", {{"dev.korumex.iptv", {{"versionCode", 5}}}}}});
  for (auto prop : {"ro.serialno", "ro.product.model", "ro.product.manufacturer", "ro.build.version.release"})
    tv.add_flooding_answer(std::string("getprop ") + prop, "", kGarbage, kTenMegabytes);
  tv.add_flooding_answer("settings get global device_name", "Lobby", kGarbage, kTenMegabytes);
  tv.add_flooding_answer("dumpsys package dev.korumex.iptv .*",
                         "  Package [dev.korumex.iptv] (1):\n    versionCode=5\n    versionName=", kGarbage,
                         kTenMegabytes);
  tv.add_flooding_answer("getprop ro.build.version.sdk", "3", "0", kTenMegabytes);

  const Json props = answer("device_props");
  const Json details = answer("device_details");
  const Json overview = answer("device_overview");
  const std::vector<std::string> shown = {
      props["serial"],  props["model"],    props["manufacturer"],      props["androidVersion"],
      details["name"],  details["model"],  details["manufacturer"],    details["androidVersion"],
      overview["name"], overview["model"], overview["androidVersion"], overview["installed"]["versionName"]};
  for (const auto& text : shown) {
    EXPECT_FALSE(text.empty());
    EXPECT_LE(text.size(), kTvTextMaxBytes);
    EXPECT_FALSE(has_hidden_character(text)) << text.substr(0, 40);
    EXPECT_THAT(text, HasSubstr("[2J\ufffdAb"));
  }
  EXPECT_TRUE(details["name"].get<std::string>().starts_with("Lobby"));
  EXPECT_EQ(props["sdk"], 0);  // ten million digits are no sdk level
  EXPECT_EQ(overview["installed"]["versionCode"], 5);
}

TEST_F(TvLimits, AReaderGivenADeadlineStartsNothingOnceItHasPassed) {
  tv.add_tv("TV1");
  auto adb = tv.backend();

  // A TV whose shell hangs after the properties: the facts after them fall back.
  tv.add_response({{"shell", "df -k /data"}, {"delay", 600}, {"times", 1}});
  auto details = read_device_details(*adb, "TV1", TvDeadline::after(5s));
  ASSERT_TRUE(details.has_value()) << adb_error_message(details.error());
  EXPECT_EQ(details->info.model, "Hotel TV 55");
  EXPECT_EQ(details->name, "Hotel TV 55");
  EXPECT_FALSE(details->storage || details->mac || details->ip);
  EXPECT_EQ(tv.shell_log().back(), "df -k /data");  // nothing was started after the hang

  // A required read fails with the time-out of the command that hung, or of the first one not started.
  tv.clear_log();
  tv.add_response({{"shell", "dumpsys account .*"}, {"delay", 600}, {"times", 1}});
  auto precheck = read_precheck(*adb, "TV1", {}, TvDeadline::after(3s));
  ASSERT_FALSE(precheck.has_value());
  EXPECT_EQ(precheck.error().kind, AdbError::Kind::Timeout);
  EXPECT_THAT(adb_error_message(precheck.error()), HasSubstr("timeout: dumpsys account"));
  EXPECT_EQ(tv.shell_log().size(), 3u);

  tv.clear_log();
  tv.add_response({{"shell", "settings get global device_name"}, {"delay", 600}, {"times", 1}});
  auto overview = read_device_overview(*adb, "TV1", home.path() / "records.json", TvDeadline::after(5s));
  ASSERT_FALSE(overview.has_value());
  EXPECT_THAT(adb_error_message(overview.error()), HasSubstr("timeout: dumpsys package"));
  EXPECT_EQ(tv.shell_log().back(), "settings get global device_name");

  auto expired = TvDeadline::after(0s);
  tv.clear_log();
  EXPECT_EQ(adb_error_message(read_tv_props(*adb, "TV1", expired).error()), "timeout: getprop ro.serialno (0 s)");
  EXPECT_EQ(read_device_name(*adb, "TV1", "fallback", expired), "fallback");
  EXPECT_TRUE(tv.shell_log().empty());
}

// A TV that stops answering partway ends each long action within the limit it is given: the
// command that hangs is cut to what is left of it and none is started after it. By the commands'
// own time-outs alone each of these would wait 30 to 120 s for that one command.
TEST(LongTvActions, EndWithinTheirLimitWhenTheTvHangs) {
  using Run = std::function<ActionOutcome(AdbBackend&, const std::filesystem::path&, const TvDeadline&)>;
  struct Case {
    std::string label;
    Json hang;  // which command never answers
    Run run;
    std::string timed_out;  // the start of the outcome's detail
  };
  const Case cases[] = {
      {"launcher on",
       {{"shell", "am start .*"}},
       [](AdbBackend& adb, const auto& dir, const auto& d) { return launcher_on(adb, "TV1", dir / "records.json", d); },
       "timeout: am start"},
      {"launcher off",
       {{"shell", "am start .*"}},
       [](AdbBackend& adb, const auto& dir, const auto& d) {
         return launcher_off(adb, "TV1", dir / "records.json", d);
       },
       "timeout: am start"},
      {"uninstall",
       {{"argv", "uninstall .*"}},
       [](AdbBackend& adb, const auto& dir, const auto& d) {
         return uninstall_action(adb, "TV1", dir / "records.json", d);
       },
       "timeout: uninstall"},
      {"install",
       {{"argv", "install .*"}},
       [](AdbBackend& adb, const auto& dir, const auto& d) {
         test::write_file(dir / "app.apk", R"({"package": "dev.korumex.iptv", "versionCode": 6})");
         return install_action(adb, "TV1", dir / "app.apk", 6, {}, d);
       },
       "timeout: install"},
      {"a TV that hangs at once",
       {{"shell", ".*"}},
       [](AdbBackend& adb, const auto& dir, const auto& d) { return launcher_on(adb, "TV1", dir / "records.json", d); },
       "timeout: dumpsys package"},
  };
  constexpr Millis kLimit = 3s;
  const std::string other = "com.other/.Home";
  struct Ended {
    ActionOutcome outcome;
    std::chrono::steady_clock::duration took;
    std::vector<std::string> last_argv;
  };
  // Each case on a TV of its own, all at once.
  std::vector<std::unique_ptr<test::FakeTv>> tvs;
  std::vector<std::future<Ended>> runs;
  for (const auto& c : cases) {
    auto& tv = *tvs.emplace_back(std::make_unique<test::FakeTv>());
    tv.add_tv("TV1", {{"packages", {{"dev.korumex.iptv", {{"versionCode", 5}, {"versionName", "1.5"}}}}},
                      {"home", {{"default", other}, {"activities", {other}}}}});
    Json hang = c.hang;
    hang["delay"] = 600;
    tv.add_response(hang);
    runs.push_back(std::async(std::launch::async, [&tv, &c] {
      auto adb = tv.backend();
      auto started = std::chrono::steady_clock::now();
      ActionOutcome outcome = c.run(*adb, tv.dir(), TvDeadline::after(kLimit));
      auto took = std::chrono::steady_clock::now() - started;
      return Ended{std::move(outcome), took, tv.argv_log().back()};
    }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.label);
    auto ended = runs[i].get();
    EXPECT_EQ(ended.outcome.code, "timeout");
    ASSERT_TRUE(ended.outcome.detail);
    EXPECT_TRUE(ended.outcome.detail->starts_with(c.timed_out)) << *ended.outcome.detail;
    EXPECT_LT(ended.took, kLimit + 5s);
    std::string words;
    for (const auto& w : ended.last_argv) words += w + " ";
    EXPECT_THAT(words, HasSubstr(c.timed_out.substr(std::string_view("timeout: ").size())))
        << "a command ran after the one that hung";
  }

  // The survey's check of a host: the properties are read, the precheck is cut short.
  test::FakeTv tv;
  tv.add_response({{"shell", "dumpsys account.*"}, {"delay", 600}});
  tv.set_network("192.168.1.20:5555", {{"connect", "ok"}, {"device", {{"model", "Hotel TV 55"}}}});
  auto adb = tv.backend();
  auto started = std::chrono::steady_clock::now();
  const SurveyHost host = survey_probe_host("192.168.1.20", *adb, TvDeadline::after(kLimit));
  EXPECT_LT(std::chrono::steady_clock::now() - started, kLimit + 5s);
  EXPECT_EQ(host.adb_state, DeviceState::Device);
  EXPECT_EQ(host.model, "Hotel TV 55");
  EXPECT_FALSE(host.precheck);
  EXPECT_THAT(tv.shell_log().back(), HasSubstr("dumpsys account"));
}

}  // namespace
}  // namespace qelvo
