// workspace_batch against the simulated TV.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "async/runtime.hpp"
#include "batch/workspace_batch.hpp"
#include "commands/app_state.hpp"
#include "download/apk_cache.hpp"
#include "support/dispatch.hpp"
#include "support/fake_tv.hpp"
#include "support/null_backend.hpp"
#include "support/temp_home.hpp"
#include "support/tv_app_apk.hpp"

namespace qelvo {
namespace {

namespace fs = std::filesystem;

class WorkspaceBatch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(install_adb(state, tv.backend())); }

  void add_tv(const std::string& serial, Json fields = Json::object()) {
    Json base = {{"packages", {{"dev.korumex.iptv", {{"versionCode", 1000}}}}}};
    base.update(fields);
    tv.add_tv(serial, base);
  }

  Reply batch(const Json& serials, const Json& action, unsigned concurrency = 4) {
    return test::call(state, "workspace_batch",
                      {{"serials", serials}, {"action", action}, {"concurrency", concurrency}});
  }

  // The serials of the workspace events, in the order they came.
  std::vector<std::string> event_serials() const {
    std::vector<std::string> out;
    for (const auto& e : events.named("workspace://action")) out.push_back(e.payload["outcome"]["serial"]);
    return out;
  }

  test::TempHome home;
  test::FakeTv tv;
  AppState state;
  test::EventRecorder events;
  fs::path cache = *apk_cache_dir();
};

TEST_F(WorkspaceBatch, EventsInFinishOrderAnswersInSerialOrder) {
  add_tv("TV1");
  add_tv("TV2");
  add_tv("TV3");
  // The first command of each TV's removal waits: TV3 finishes first, TV2 last.
  tv.add_response({{"serial", "TV1"}, {"shell", "dpm list-owners"}, {"delay", 1.5}, {"times", 1}});
  tv.add_response({{"serial", "TV2"}, {"shell", "dpm list-owners"}, {"delay", 3.0}, {"times", 1}});
  auto reply = batch({"TV1", "TV2", "TV3"}, {{"type", "uninstall"}}, 3);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(to_json_text(reply.value),
            R"([{"serial":"TV1","status":"ok"},{"serial":"TV2","status":"ok"},{"serial":"TV3","status":"ok"}])");
  EXPECT_EQ(event_serials(), (std::vector<std::string>{"TV3", "TV1", "TV2"}));
  EXPECT_EQ(events.named("workspace://action")[0].payload.dump(), R"({"outcome":{"serial":"TV3","status":"ok"}})");
}

TEST_F(WorkspaceBatch, SameSerialTwiceAndAnEmptySerial) {
  add_tv("TV1", {{"home",
                  {{"default", "com.google.android.tvlauncher/.MainActivity"},
                   {"activities", Json::array({"com.google.android.tvlauncher/.MainActivity"})}}}});
  auto reply = batch({"TV1", "", "TV1"}, {{"type", "launcher_on"}}, 1);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(to_json_text(reply.value),
            R"([{"serial":"TV1","status":"ok"},{"serial":"","status":"fail","code":"invalid_serial"},)"
            R"({"serial":"TV1","status":"ok"}])");
  EXPECT_EQ(event_serials().size(), 3u);
  for (const auto& argv : tv.argv_log()) EXPECT_THAT(argv, ::testing::Contains("TV1"));
}

TEST_F(WorkspaceBatch, InstallProvesTheApkOnceBeforeAnyTv) {
  add_tv("TV1");
  add_tv("TV2");
  auto apk = test::write_cached_apk(cache, 1005);
  Json install = {{"type", "install"}, {"apkPath", apk.path.string()}, {"sha256", apk.sha256}, {"versionCode", 1005}};
  auto reply = batch({"TV1", "TV2"}, install);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(to_json_text(reply.value), R"([{"serial":"TV1","status":"ok"},{"serial":"TV2","status":"ok"}])");
  EXPECT_EQ(tv.tv("TV2")["packages"]["dev.korumex.iptv"]["versionCode"], 1005);

  tv.clear_log();
  std::string other(64, 'a');
  install["sha256"] = other;
  reply = batch({"TV1", "TV2"}, install);
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "checksum mismatch");
  install["sha256"] = apk.sha256;
  install["apkPath"] = (home.path() / "elsewhere.apk").string();
  std::ofstream(home.path() / "elsewhere.apk") << test::tv_app_apk_content(1005);
  EXPECT_EQ(batch({"TV1"}, install).error, "apk outside the verified cache");
  EXPECT_TRUE(tv.argv_log().empty());
  EXPECT_EQ(event_serials().size(), 2u);  // only those of the first batch
}

TEST_F(WorkspaceBatch, ArgumentFailures) {
  const std::string prefix = "invalid args `action` for command `workspace_batch`: ";
  struct Case {
    std::string action;
    std::string reason;
  } cases[] = {
      {R"({"type":"Install"})", "unknown variant `Install`"},
      {R"({"type":"reboot"})", "unknown variant `reboot`"},
      {R"({"type":"install","apkPath":"/a.apk","sha256":"x"})", "missing field `versionCode`"},
      {R"({"type":"install","apkPath":"/a.apk","sha256":"x","versionCode":-1})", "invalid value: integer `-1`"},
      {R"("uninstall")", "invalid type: string \"uninstall\""},
      {R"({"type":"uninstall","type":"launcher_off"})", "duplicate field `type`"},
  };
  for (const auto& c : cases) {
    auto reply = test::call_text(state, "workspace_batch",
                                 R"({"serials":["TV1"],"action":)" + c.action + R"(,"concurrency":1})");
    ASSERT_FALSE(reply.ok) << c.action;
    EXPECT_THAT(reply.error, ::testing::StartsWith(prefix + c.reason)) << c.action;
  }
  EXPECT_THAT(batch("TV1", {{"type", "uninstall"}}).error, ::testing::StartsWith("invalid args `serials`"));
  EXPECT_TRUE(tv.argv_log().empty());
  EXPECT_TRUE(events.events().empty());
}

TEST_F(WorkspaceBatch, EmptySelectionAndNoAdb) {
  auto reply = batch(Json::array(), {{"type", "launcher_off"}}, 0);
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(to_json_text(reply.value), "[]");
  AppState no_adb;
  EXPECT_EQ(test::call(no_adb, "workspace_batch",
                       {{"serials", Json::array()}, {"action", {{"type", "uninstall"}}}, {"concurrency", 1}})
                .error,
            "adb not ready");
  EXPECT_TRUE(events.events().empty());
}

TEST_F(WorkspaceBatch, NoMoreTvsAtOnceThanTheConcurrency) {
  for (int i = 1; i <= 5; ++i) add_tv("TV" + std::to_string(i));
  tv.edit([](Json& s) { s["adb"]["latency"] = 0.05; });
  auto reply = batch({"TV1", "TV2", "TV3", "TV4", "TV5"}, {{"type", "uninstall"}}, 2);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value.size(), 5u);
  EXPECT_EQ(tv.state()["adb"]["max_in_flight"], 2);
}

TEST(WorkspaceBatchRunner, AJobWithoutAnOutcomeFailsItsTvAlone) {
  auto job = std::make_shared<const BatchJob>([](AdbBackend&, const std::string& serial) -> ActionOutcome {
    if (serial == "BAD") throw std::runtime_error("lost");
    return outcome_ok(serial);
  });
  auto seen = std::make_shared<std::vector<std::string>>();
  auto lock = std::make_shared<std::mutex>();
  auto sink = std::make_shared<const OutcomeSink>([seen, lock](const ActionOutcome& o) {
    std::lock_guard g(*lock);
    seen->push_back(to_json_text(serialize_action_outcome(o)));
  });
  auto run = run_workspace_batch({"A", "BAD", "B"}, 1, std::make_shared<test::NullBackend>(), job, sink);
  auto outcomes = asio::co_spawn(runtime_executor(), std::move(run), asio::use_future).get();
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[1], outcome_fail("BAD", "unknown"));
  EXPECT_EQ(outcomes[2], outcome_ok("B"));
  EXPECT_EQ(*seen, (std::vector<std::string>{R"({"serial":"A","status":"ok"})",
                                             R"({"serial":"BAD","status":"fail","code":"unknown"})",
                                             R"({"serial":"B","status":"ok"})"}));
}

}  // namespace
}  // namespace qelvo
