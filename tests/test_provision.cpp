// The seven-step provisioning of one TV against the simulated TV.
#include <gtest/gtest.h>

#include <mutex>

#include "device/adb_exe/adb_exe.hpp"
#include "provision/provision.hpp"
#include "support/fake_tv.hpp"
#include "support/https_server.hpp"
#include "support/tv_app_apk.hpp"

namespace qelvo {
namespace {

constexpr auto kOk = OutcomeStatus::Ok;
constexpr auto kWarn = OutcomeStatus::Warn;
constexpr auto kFail = OutcomeStatus::Fail;
constexpr auto kSkipped = OutcomeStatus::Skipped;
const std::string kCode = "K7QW3Z";
const std::string kInstallId = "7f3c2a1e-55aa-4b0c-9d1e";

// What the two callbacks saw, in order, as event payloads.
struct Seen {
  std::mutex lock;
  std::vector<Json> events;  // {"progress": {...}} or {"step": {...}}
  StepCallback on_step = [this](const std::string& serial, const StepResult& s) {
    std::lock_guard g(lock);
    events.push_back(Json{{"step", Json{{"serial", serial}, {"step", serialize_step_result(s)}}}});
  };
  ProgressCallback on_progress = [this](const std::string& serial, ProvisionStep step, std::string_view label) {
    std::lock_guard g(lock);
    events.push_back(
        Json{{"progress", Json{{"serial", serial}, {"step", provision_step_word(step)}, {"command", label}}}});
  };
  std::vector<Json> steps() {
    std::vector<Json> out;
    for (auto& e : events)
      if (e.contains("step")) out.push_back(e["step"]["step"]);
    return out;
  }
};

class Provision : public testing::Test {
 protected:
  test::FakeTv tv;
  test::TempDir tmp;
  test::CachedApk apk = test::write_cached_apk(tmp.path(), 1005);
  Seen seen;

  ProvisionJob job(const std::string& serial) {
    return ProvisionJob{serial, "room-1", "101", apk.path, kCode, kInstallId, 1005, {}};
  }
  ProvisionOutcome run(const ProvisionJob& j, std::shared_ptr<AdbBackend> backend = nullptr) {
    if (!backend) backend = tv.backend();
    return provision_device(*backend, j, seen.on_step, seen.on_progress);
  }
  std::vector<std::string> shell_commands() {
    std::vector<std::string> out;
    for (auto& argv : tv.argv_log())
      if (argv.size() >= 4 && argv[2] == "shell") out.push_back(argv[3]);
    return out;
  }
};

std::vector<OutcomeStatus> statuses(const ProvisionOutcome& o) {
  std::vector<OutcomeStatus> out;
  for (auto& s : o.steps) out.push_back(s.status);
  return out;
}

TEST_F(Provision, AFreshTvEndsWithTheTvAppAsOwnerAndHome) {
  tv.add_tv("TV1", {{"home", Json{{"default", "com.google.android.tvlauncher/.MainActivity"},
                                  {"activities", Json::array({"com.google.android.tvlauncher/.MainActivity"})}}}});
  auto outcome = run(job("TV1"));

  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(statuses(outcome), std::vector<OutcomeStatus>(7, kOk));
  auto j = serialize_provision_outcome(outcome);
  EXPECT_EQ(j["props"], (Json{{"serial", "TV1"},
                              {"model", "Hotel TV 55"},
                              {"manufacturer", "Sunvale"},
                              {"androidVersion", "11"},
                              {"sdk", 30}}));
  EXPECT_EQ(j["steps"][0]["detail"], "Sunvale Hotel TV 55 · Android 11");
  EXPECT_EQ(j["steps"][2]["command"], "dumpsys package");
  EXPECT_EQ(j["steps"][3]["command"], "dpm set-device-owner");
  EXPECT_EQ(j["steps"][5]["command"], "am start");

  // the TV as the commands left it
  auto state = tv.tv("TV1");
  EXPECT_EQ(state["packages"]["dev.korumex.iptv"]["versionCode"], 1005);
  EXPECT_EQ(state["owners"][0]["component"], "dev.korumex.iptv/.app.device.IptvDeviceAdminReceiver");
  EXPECT_EQ(state["grants"]["dev.korumex.iptv"], Json::array({"android.permission.WRITE_SECURE_SETTINGS"}));
  auto commands = shell_commands();
  EXPECT_EQ(commands[commands.size() - 2],
            "am start -W -a android.intent.action.MAIN -c android.intent.category.HOME -n "
            "dev.korumex.iptv/dev.korumex.iptv.app.MainActivity --es iptv.activation_code K7QW3Z "
            "--es iptv.install_id 7f3c2a1e-55aa-4b0c-9d1e");

  // each progress event comes before its step's event, steps in order
  std::vector<std::string> order;
  for (auto& e : seen.events)
    order.push_back(e.contains("step") ? "step:" + e["step"]["step"]["id"].get<std::string>()
                                       : e["progress"]["command"].get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{"getprop", "step:props", "dpm list-owners", "pm list users",
                                             "dumpsys account", "dumpsys package", "step:precheck", "install",
                                             "dumpsys package", "step:install", "dpm set-device-owner",
                                             "step:device_owner", "pm grant", "step:grant", "am force-stop", "am start",
                                             "step:launch", "cmd package resolve-activity", "step:verify"}));

  // a second run finds the TV app already owner and home
  auto again = run(job("TV1"));
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.steps[3].detail, "already device owner");
  EXPECT_EQ(again.steps[3].command, std::nullopt);
}

TEST_F(Provision, AnUnknownSerialFailsPropsAndSkipsTheRest) {
  auto outcome = run(job("GONE"));
  EXPECT_FALSE(outcome.ok);
  auto j = serialize_provision_outcome(outcome);
  EXPECT_TRUE(j["props"].is_null());
  EXPECT_EQ(j["steps"][0]["status"], "fail");
  EXPECT_EQ(j["steps"][0]["code"], "offline");
  EXPECT_EQ(j["steps"][0]["command"], "getprop");
  EXPECT_NE(j["steps"][0]["detail"].get<std::string>().find("not found"), std::string::npos);
  for (int i = 1; i < 7; ++i) {
    std::vector<std::string> keys;
    for (auto& [k, v] : j["steps"][i].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "status", "duration_ms"}));
    EXPECT_EQ(j["steps"][i]["status"], "skipped");
  }
  EXPECT_EQ(seen.steps().size(), 7u);
}

TEST_F(Provision, APrecheckTimeOutWarnsAndTheRunGoesOn) {
  tv.add_tv("TV1", {{"packages", Json{{"dev.korumex.iptv", Json{{"versionCode", 1005}}}}},
                    {"owners", Json::array({Json{{"component", "dev.korumex.iptv/.app.device.IptvDeviceAdminReceiver"},
                                                 {"flags", "DeviceOwner"}}})}});
  tv.add_response({{"shell", "dumpsys account.*"}, {"delay", 30}});
  AdbExeOptions fast;
  fast.time_scale = 0.05;  // the 45 s dumpsys deadline strikes after 2.25 s
  auto outcome = run(job("TV1"), make_adb_exe(tv.adb_path(), fast));

  auto j = serialize_step_result(outcome.steps[1]);
  EXPECT_EQ(j["status"], "warn");
  EXPECT_EQ(j["code"], "timeout");
  EXPECT_EQ(j["command"], "dumpsys account");
  EXPECT_EQ(j["timeout_secs"], 45);
  EXPECT_EQ(j["detail"], "timeout: dumpsys account (45 s)");
  // the kept precheck stays empty, so dpm runs although the TV app is owner already
  EXPECT_EQ(outcome.steps[3].command, "dpm set-device-owner");
  EXPECT_EQ(outcome.steps[3].code, "other_owner");
  EXPECT_EQ(outcome.steps[6].status, kOk);
}

TEST_F(Provision, DeviceOwnerRefusalsFollowTheTvStateAndDoNotStopTheRun) {
  const auto launcher = Json{{"activities", Json::array({"com.google.android.tvlauncher/.MainActivity"})}};
  struct Case {
    Json fields;
    OutcomeStatus precheck;
    std::string code;
    std::string text;
  };
  const Case cases[] = {
      {{{"accounts", 1}}, kWarn, "accounts_present", "there are already some accounts on the device"},
      {{{"users", Json::array({Json{{"id", 0}}, Json{{"id", 10}, {"name", "Guest"}}})}},
       kWarn,
       "users_present",
       "there are already several users on the device"},
      {{{"owners", Json::array({Json{{"component", "com.vendor.mdm/.Admin"}, {"flags", "DeviceOwner"}}})}},
       kWarn,
       "other_owner",
       "device owner is already set"},
      {{{"provisioned", true}, {"props", Json{{"ro.build.version.sdk", "31"}}}},
       kOk,
       "already_provisioned",
       "the device is already provisioned"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    tv.set_state(Json{{"devices", Json::array()}});
    Json fields = c.fields;
    fields["home"] = launcher;
    tv.add_tv("TV1", fields);
    auto outcome = run(job("TV1"));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(statuses(outcome), (std::vector<OutcomeStatus>{kOk, c.precheck, kOk, kFail, kOk, kOk, kWarn}));
    EXPECT_EQ(outcome.steps[3].code, c.code);
    EXPECT_NE(outcome.steps[3].detail.value_or("").find(c.text), std::string::npos);
    // not owner: the TV app cannot claim HOME beside the other launcher
    EXPECT_EQ(outcome.steps[6].code, "home_not_set");
    EXPECT_NE(outcome.steps[6].detail->find("ResolverActivity"), std::string::npos);
  }
}

TEST_F(Provision, JudgesDeviceOutputByItsWords) {
  tv.add_tv("TV1");
  const std::string long_text(600, 'x');
  std::string wide;
  for (int i = 0; i < 501; ++i) wide += "é";
  tv.add_response({{"shell", "dpm set-device-owner .*"}, {"stdout", "SUCCESS: DEVICE OWNER SET\n"}, {"times", 1}});
  tv.add_response({{"shell", "dpm set-device-owner .*"}, {"stdout", ""}, {"times", 1}});
  tv.add_response({{"shell", "pm grant .*"}, {"stdout", "\n" + wide + "\n"}});
  tv.add_response({{"shell", "am start .*"}, {"stdout", "Starting: Intent\njava.lang.SecurityException: x\n"}});
  tv.add_response({{"shell", "cmd package resolve-activity .*"},
                   {"stdout", "priority=0 isDefault=true\ndev.korumex.iptv/.app.Main\n\n \n"}});

  auto first = run(job("TV1"));
  EXPECT_EQ(first.steps[3].status, kOk);
  EXPECT_EQ(first.steps[4].status, kWarn);
  EXPECT_EQ(first.steps[4].code, "grant_failed");
  EXPECT_EQ(first.steps[4].detail, wide.substr(0, 1000));  // 500 two-byte characters
  EXPECT_EQ(first.steps[5].code, "launch_failed");
  EXPECT_EQ(first.steps[6].status, kOk);
  EXPECT_TRUE(first.ok == false);

  auto second = run(job("TV1"));
  EXPECT_EQ(second.steps[3].status, kFail);
  EXPECT_EQ(second.steps[3].code, "unknown");
  EXPECT_EQ(second.steps[3].detail, std::nullopt);
}

TEST_F(Provision, AFailedInstallStopsTheRun) {
  tv.add_tv("TV1", {{"install_failure", "INSTALL_FAILED_INSUFFICIENT_STORAGE"}});
  auto outcome = run(job("TV1"));
  EXPECT_EQ(statuses(outcome), (std::vector<OutcomeStatus>{kOk, kOk, kFail, kSkipped, kSkipped, kSkipped, kSkipped}));
  EXPECT_EQ(outcome.steps[2].code, "insufficient_storage");
  EXPECT_EQ(seen.steps().size(), 7u);
}

TEST_F(Provision, LaunchExtrasOnlyForAValidCodeAndInstallId) {
  const std::string id16(16, 'a'), id64(64, 'Z');
  struct Case {
    std::optional<std::string> code, id;
    bool extras;
  };
  const Case cases[] = {
      {"ABC234", id16, true},
      {"HJKNPZ", id64, true},
      {"abc234", id16, false},
      {"ABCI23", id16, false},
      {"ABCO23", id16, false},
      {"ABC230", id16, false},
      {"ABC231", id16, false},
      {"ABC23", id16, false},
      {"ABC2345", id16, false},
      {"ABC234", std::string(15, 'a'), false},
      {"ABC234", std::string(65, 'a'), false},
      {"ABC234", "aaaaaaaa_aaaaaaaa", false},
      {"ABC234", std::nullopt, false},
      {std::nullopt, id16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code.value_or("-") + " " + c.id.value_or("-"));
    EXPECT_EQ(c.code && c.id && valid_activation_code(*c.code) && valid_install_id(*c.id), c.extras);
  }
  tv.add_tv("TV1");
  auto j = job("TV1");
  j.activation_code = "abc234";
  run(j);
  auto commands = shell_commands();
  EXPECT_EQ(commands[commands.size() - 2],
            "am start -W -a android.intent.action.MAIN -c android.intent.category.HOME -n "
            "dev.korumex.iptv/dev.korumex.iptv.app.MainActivity");
}

TEST_F(Provision, TheActivationCodeLeavesTheRunOnlyInTheLaunchCommand) {
  tv.add_tv("TV1", {{"packages", Json{{"dev.korumex.iptv", Json{{"versionCode", 1005}}}}}});
  // every step's output repeats the code (as a chatty TV might)
  const std::string echo = "note " + kCode + " and again " + kCode + "\n";
  for (auto pattern :
       {"dpm list-owners", "dpm set-device-owner .*", "pm grant .*", "am start .*", "cmd package resolve-activity .*"})
    tv.add_response({{"shell", pattern}, {"stdout", echo}});
  tv.add_response({{"argv", "install .*"}, {"stdout", "Performing Streamed Install " + kCode + "\n"}});
  auto outcome = run(job("TV1"));

  EXPECT_EQ(outcome.steps[5].detail, "note ****** and again ******");
  EXPECT_EQ(outcome.steps[2].detail, "Performing Streamed Install ****** · versionCode=1005");
  std::string texts = serialize_provision_outcome(outcome).dump();
  for (auto& e : seen.events) texts += e.dump();
  EXPECT_EQ(texts.find(kCode), std::string::npos);
  EXPECT_EQ(mask_activation_code("K7QW3ZK7QW3Z", kCode), "************");
  EXPECT_EQ(mask_activation_code("text", ""), "text");

  // an invalid code is not sent but still masked
  auto j = job("TV1");
  j.activation_code = "k7qw";
  tv.edit([](Json& s) { s["responses"][3]["stdout"] = "Error k7qw\n"; });
  auto invalid = run(j);
  EXPECT_EQ(invalid.steps[5].detail, "Error ******");
}

}  // namespace
}  // namespace qelvo
