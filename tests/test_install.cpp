// Installing the TV app on one TV: the verdict, the downgrade rule, the action
// and the app_install command.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "commands/app_state.hpp"
#include "device/adb_exe/adb_exe.hpp"
#include "download/apk_cache.hpp"
#include "provision/install.hpp"
#include "support/dispatch.hpp"
#include "support/fake_tv.hpp"
#include "support/https_server.hpp"
#include "support/temp_home.hpp"
#include "support/tv_app_apk.hpp"

namespace qelvo {
namespace {
namespace fs = std::filesystem;

constexpr auto kOk = OutcomeStatus::Ok;
constexpr auto kFail = OutcomeStatus::Fail;

Json tv_app(std::uint64_t version_code) {
  return Json{{"dev.korumex.iptv", Json{{"versionCode", version_code}, {"versionName", "1.0"}}}};
}

std::vector<std::vector<std::string>> installs(const test::FakeTv& tv) {
  auto log = tv.argv_log();
  std::vector<std::vector<std::string>> out;
  std::copy_if(log.begin(), log.end(), std::back_inserter(out),
               [](const auto& argv) { return std::find(argv.begin(), argv.end(), "install") != argv.end(); });
  return out;
}

bool has_word(const std::vector<std::string>& argv, const std::string& word) {
  return std::find(argv.begin(), argv.end(), word) != argv.end();
}

TEST(InstallVerdict, JudgesTheOutputThenTheVersionOnTheTv) {
  struct Case {
    std::string output;
    std::optional<std::uint64_t> installed, expected;
    OutcomeStatus status;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      // a "Success" line beats everything, even an "Error" line
      {"Performing Streamed Install\r\nSuccess\r\n", 7, 8, kOk, {}},
      {"Error: stale session\n  Success  \n", {}, {}, kOk, {}},
      {"SuccessFul\n", {}, {}, kFail, "install_failed"},
      // refusals
      {"adb: failed to install a.apk: Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]", 5, 5, kFail,
       "insufficient_storage"},
      {"Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected]", {}, {}, kFail, "version_downgrade"},
      {"Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE]", {}, {}, kFail, "install_failed"},
      {"Error: java.lang.NullPointerException", 5, 5, kFail, "install_failed"},
      // no marker at all: the version on the TV decides
      {"Performing Streamed Install\n", 1006, 1006, kOk, {}},
      {"Performing Streamed Install\n", 1006, {}, kFail, "install_failed"},
      {"Performing Streamed Install\n", 1005, 1006, kFail, "install_failed"},
      {"INSUFFICIENT_STORAGE without a verdict word", {}, 3, kFail, "install_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    auto v = judge_install_output(c.output, c.installed, c.expected);
    EXPECT_EQ(v.status, c.status);
    EXPECT_EQ(v.code, c.code);
  }
  EXPECT_EQ(judge_install_output("\n Performing Streamed Install \n", 1006, 1006).detail,
            "Performing Streamed Install · versionCode=1006");
  EXPECT_EQ(judge_install_output("Success\n", std::nullopt, 4).detail, "Success");
}

TEST(InstallAndVerify, ATimedOutInstallCountsWhenTheExpectedVersionIsOnTheTv) {
  test::FakeTv tv;
  test::TempDir tmp;
  auto apk = test::write_cached_apk(tmp.path(), 1006);
  tv.add_tv("TV1", {{"packages", tv_app(1006)}});
  tv.add_tv("TV2", {{"packages", tv_app(1005)}});
  tv.add_response({{"argv", "install .*"}, {"delay", 30}});
  AdbExeOptions fast;
  fast.time_scale = 0.02;  // the install's 120 s deadline strikes after 2.4 s
  auto backend = make_adb_exe(tv.adb_path(), fast);
  std::vector<std::string> labels;
  auto progress = [&](std::string_view l) { labels.emplace_back(l); };

  auto matched = install_and_verify(*backend, "TV1", apk.path, false, 1006, progress);
  ASSERT_TRUE(matched.has_value());
  EXPECT_EQ(matched->status, kOk);
  EXPECT_EQ(matched->code, std::nullopt);
  EXPECT_EQ(matched->detail, "timeout: install (120 s) · versionCode=1006");
  EXPECT_EQ(labels, (std::vector<std::string>{"install", "dumpsys package"}));

  auto unmatched = install_and_verify(*backend, "TV2", apk.path, false, 1006, progress);
  ASSERT_FALSE(unmatched.has_value());
  EXPECT_EQ(unmatched.error().kind, AdbError::Kind::Timeout);
}

TEST(InstallAction, SendsMinusDOnlyForARealDowngrade) {
  test::TempDir tmp;
  auto apk = test::write_cached_apk(tmp.path(), 1005);
  struct Case {
    std::optional<std::uint64_t> installed;
    std::uint64_t requested;
    bool downgrade;
  };
  const Case cases[] = {{1006, 1005, true}, {1005, 1005, false}, {1005, 1006, false}, {{}, 1005, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.installed.value_or(0) << " -> " << c.requested);
    test::FakeTv tv;
    tv.add_tv("TV1", {{"packages", c.installed ? tv_app(*c.installed) : Json::object()}});
    auto outcome = install_action(*tv.backend(), "TV1", apk.path, c.requested);
    auto runs = installs(tv);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(has_word(runs[0], "-d"), c.downgrade);
    EXPECT_TRUE(has_word(runs[0], "-r") && has_word(runs[0], "-t"));
    // the APK holds 1005: every case ends with 1005 on the TV
    EXPECT_EQ(tv.tv("TV1")["packages"]["dev.korumex.iptv"]["versionCode"], 1005);
    if (c.requested == 1005) {
      EXPECT_EQ(serialize_action_outcome(outcome), (Json{{"serial", "TV1"}, {"status", "ok"}}));
    }
  }
}

TEST(InstallAction, RefusalsAndUnreachableTvsBecomeOutcomes) {
  test::TempDir tmp;
  auto apk = test::write_cached_apk(tmp.path(), 1005);
  test::FakeTv tv;
  tv.add_tv("FULL", {{"install_failure", "INSTALL_FAILED_INSUFFICIENT_STORAGE"}});
  tv.add_tv("LOCKED", {{"state", "unauthorized"}});
  tv.add_tv("NEWER", {{"packages", tv_app(1006)}, {"install_failure", "INSTALL_FAILED_VERSION_DOWNGRADE"}});

  auto full = install_action(*tv.backend(), "FULL", apk.path, 1005);
  EXPECT_EQ(full.status, kFail);
  EXPECT_EQ(full.code, "insufficient_storage");
  ASSERT_TRUE(full.detail.has_value());
  EXPECT_NE(full.detail->find("Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]"), std::string::npos);

  auto newer = install_action(*tv.backend(), "NEWER", apk.path, 1005);
  EXPECT_EQ(newer.code, "version_downgrade");
  EXPECT_TRUE(newer.detail->ends_with(" · versionCode=1006"));

  tv.clear_log();
  auto locked = install_action(*tv.backend(), "LOCKED", apk.path, 1005);
  EXPECT_EQ(locked.code, "unauthorized");
  EXPECT_TRUE(installs(tv).empty());
}

class AppInstallCommand : public testing::Test {
 protected:
  test::TempHome home;
  test::FakeTv tv;
  AppState state;
  fs::path cache = *apk_cache_dir();

  Json args(const fs::path& apk, const std::string& sha256) {
    return Json{{"serial", "TV1"}, {"apkPath", apk.string()}, {"sha256", sha256}, {"versionCode", 1005}};
  }
  // The same APK as a workspace batch's action and as a provisioning job.
  static Json batch_install(const test::CachedApk& apk) {
    return Json{{"type", "install"}, {"apkPath", apk.path.string()}, {"sha256", apk.sha256}, {"versionCode", 1005}};
  }
  static Json provision_job(const test::CachedApk& apk, const std::string& serial) {
    return Json{{"serial", serial},
                {"roomId", "r"},
                {"roomNumber", "1"},
                {"apkPath", apk.path.string()},
                {"apkVersionCode", 1005}};
  }
};

TEST_F(AppInstallCommand, InstallsTheProvenCanonicalPath) {
  tv.add_tv("TV1");
  install_adb(state, tv.backend());
  auto apk = test::write_cached_apk(cache, 1005);
  auto roundabout = cache / ".." / "apk" / apk.path.filename();

  auto reply = test::call(state, "app_install", args(roundabout, apk.sha256));
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value, (Json{{"serial", "TV1"}, {"status", "ok"}}));
  auto runs = installs(tv);
  ASSERT_EQ(runs.size(), 1u);
  // adb was given the private copy of the proven bytes, removed again when the call ended.
  EXPECT_EQ(tv.installed_sha256("TV1"), std::vector<std::string>{apk.sha256});
  EXPECT_NE(runs[0].back(), fs::canonical(apk.path).string());
  EXPECT_FALSE(fs::exists(runs[0].back()));
}

// The cache file is swapped for other bytes after its proof, before adb runs: every install
// command still gives the TVs only the bytes it proved.
TEST_F(AppInstallCommand, EveryInstallCommandInstallsTheBytesItProved) {
  tv.add_tv("TV1");
  tv.add_tv("TV2");
  install_adb(state, tv.backend());
  auto apk = test::write_cached_apk(cache, 1005);
  struct Case {
    const char* command;
    Json args;
    std::vector<std::string> serials;
  } cases[] = {
      {"app_install", args(apk.path, apk.sha256), {"TV1"}},
      {"workspace_batch",
       Json{{"serials", {"TV1", "TV2"}}, {"action", batch_install(apk)}, {"concurrency", 2}},
       {"TV1", "TV2"}},
      {"provision_batch",
       Json{{"jobs", {provision_job(apk, "TV1"), provision_job(apk, "TV2")}}, {"concurrency", 2}},
       {"TV1", "TV2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    test::write_file(apk.path, test::tv_app_apk_content(1005));
    tv.edit([&](Json& s) {
      for (auto& d : s["devices"]) d.erase("installed_apks");
      s["responses"] = Json::array(
          {{{"replace_file", {{"path", apk.path.string()}, {"text", test::tv_app_apk_content(1006)}}}, {"times", 1}}});
    });
    tv.clear_log();
    auto reply = test::call(state, c.command, c.args);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(test::read_file(apk.path), test::tv_app_apk_content(1006)) << "the swap did happen";
    std::set<std::string> given;
    for (const auto& serial : c.serials) {
      EXPECT_EQ(tv.installed_sha256(serial), std::vector<std::string>{apk.sha256}) << serial;
      EXPECT_EQ(tv.tv(serial)["packages"]["dev.korumex.iptv"]["versionCode"], 1005) << serial;
    }
    for (const auto& run : installs(tv)) given.insert(run.back());
    EXPECT_EQ(given.size(), 1u) << "one copy per distinct APK per call";
    EXPECT_TRUE(test::list_folder(cache.parent_path() / "installing").empty()) << "copies outlived the call";
  }
}

// A refused install's detail names the cache file: the private copy adb was given is gone by then.
TEST_F(AppInstallCommand, EveryInstallCommandNamesTheCacheFileInARefusal) {
  tv.add_tv("TV1", {{"install_failure", "INSTALL_FAILED_INSUFFICIENT_STORAGE"}});
  install_adb(state, tv.backend());
  auto apk = test::write_cached_apk(cache, 1005);
  const std::string cache_file = fs::canonical(apk.path).string();
  struct Case {
    const char* command;
    Json args;
    Json::json_pointer detail;
  } cases[] = {
      {"app_install", args(apk.path, apk.sha256), Json::json_pointer("/detail")},
      {"workspace_batch", Json{{"serials", {"TV1"}}, {"action", batch_install(apk)}, {"concurrency", 1}},
       Json::json_pointer("/0/detail")},
      {"provision_batch", Json{{"jobs", {provision_job(apk, "TV1")}}, {"concurrency", 1}},
       Json::json_pointer("/0/steps/2/detail")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    tv.clear_log();
    auto reply = test::call(state, c.command, c.args);
    ASSERT_TRUE(reply.ok) << reply.error;
    auto detail = reply.value.contains(c.detail) ? reply.value[c.detail].get<std::string>() : std::string();
    EXPECT_NE(detail.find("adb: failed to install " + cache_file + ": Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]"),
              std::string::npos)
        << detail;
    auto runs = installs(tv);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(runs[0].back(), cache_file) << "adb was still given the private copy";
  }
}

TEST_F(AppInstallCommand, ComputerSideProblemsFailTheCallBeforeAnyAdbRun) {
  auto apk = test::write_cached_apk(cache, 1005);
  test::TempDir elsewhere;
  auto outside = test::write_cached_apk(elsewhere.path(), 1005);

  auto not_ready = test::call(state, "app_install", args(outside.path, outside.sha256));
  EXPECT_EQ(not_ready.error, "adb not ready");

  tv.add_tv("TV1");
  install_adb(state, tv.backend());
  test::write_file(apk.path, test::tv_app_apk_content(1004));  // altered after the fetch
  const std::pair<Json, std::string> cases[] = {
      {args(outside.path, outside.sha256), "apk outside the verified cache"},
      {args(apk.path, apk.sha256), "checksum mismatch"},
      {args(cache / "none.apk", apk.sha256), "apk missing"},
      {args(apk.path, "xyz"), "invalid sha256"},
      {Json{{"serial", "TV1"}, {"apkPath", apk.path.string()}, {"sha256", apk.sha256}},
       "invalid args `versionCode` for command `app_install`: command app_install missing required key versionCode"},
  };
  for (const auto& [a, failure] : cases) {
    auto reply = test::call(state, "app_install", a);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, failure);
  }
  EXPECT_TRUE(tv.argv_log().empty());
}

}  // namespace
}  // namespace qelvo
