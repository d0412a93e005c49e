// The page's types against what the back end really answers. Every command runs
// through the dispatcher: the device commands against the simulated TV, the
// network ones on a test network of their own, the session store against a
// private Secret Service. Each answer and each event payload is written to a
// samples file, which web/scripts/check-answers.mjs checks against the page's
// tables in web/src/lib/commands.ts.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "commands/app_state.hpp"
#include "commands/dispatcher.hpp"
#include "device/adb_exe/adb_exe.hpp"
#include "device/connect_port.hpp"
#include "download/apk_cache.hpp"
#include "platform/folders.hpp"
#include "support/dispatch.hpp"
#include "support/fake_tv.hpp"
#include "support/https_server.hpp"
#include "support/lan_tv_responder.hpp"
#include "support/mdns_responder.hpp"
#include "support/netns.hpp"
#include "support/secret_service.hpp"
#include "support/temp_home.hpp"
#include "support/tv_app_apk.hpp"

namespace qelvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LanNamespace;

// Before any test, so the runtime's threads, the bus and the keyring live in the test network.
[[maybe_unused]] auto* const lan_env = ::testing::AddGlobalTestEnvironment(new test::LanNamespaceEnvironment);
[[maybe_unused]] auto* const secret_env = ::testing::AddGlobalTestEnvironment(new test::SecretServiceEnvironment);

constexpr const char* kStockHome = "com.google.android.tvlauncher/.MainActivity";
constexpr const char* kOurReceiver = "dev.korumex.iptv/.app.device.IptvDeviceAdminReceiver";

Json our_app(const char* version_name) {
  return {{"dev.korumex.iptv", {{"versionCode", 1005}, {"versionName", version_name}}}};
}

// The output of a shell command line and its exit status.
std::pair<int, std::string> run_command(const std::string& line) {
  std::string out;
  FILE* p = ::popen((line + " 2>&1").c_str(), "r");
  if (p == nullptr) return {-1, "could not start: " + line};
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class Contract : public ::testing::Test {
 protected:
  // Dispatches and keeps the reply as a sample.
  Reply call(AppState& on, const std::string& name, const Json& args = Json::object()) {
    auto reply = test::call(on, name, args);
    Json sample = {{"command", name}, {"ok", reply.ok}};
    if (reply.ok) {
      sample["value"] = reply.value;
    } else {
      sample["error"] = reply.error;
    }
    answers_.push_back(std::move(sample));
    return reply;
  }
  // The same for a call that has to succeed.
  Json answer(AppState& on, const std::string& name, const Json& args = Json::object()) {
    auto reply = call(on, name, args);
    EXPECT_TRUE(reply.ok) << name << " failed: " << reply.error;
    return reply.value;
  }

  void host_commands() {
    AppState none;
    answer(none, "platform_info");
    answer(none, "app_version");
    answer(none, "network_info");
    answer(none, "secure_status");
    answer(none, "secure_set", {{"value", R"({"v":1,"server":"https://cloud.test"})"}});
    answer(none, "secure_get");
    answer(none, "secure_clear");
    answer(none, "secure_get");
    answer(none, "report_save", {{"fileName", "qelvo-survey.csv"}, {"contents", "\xEF\xBB\xBFip\r\n"}});
    answer(none, "self_update_cleanup");
    EXPECT_FALSE(
        call(none, "self_update_download", {{"url", "https://127.0.0.1:1/x"}, {"sha256", "x"}, {"sizeBytes", 1}}).ok);
    EXPECT_FALSE(call(none, "self_update_install", {{"sha256", "x"}, {"sizeBytes", 1}}).ok);
  }

  // adb from the platform-tools folder, which holds the simulated TV's adb.
  void adb_setup() {
    answer(state, "ensure_adb");
    answer(state, "platform_info");
    // A cached release answers without any request; nothing listens on port 1.
    answer(state, "apk_fetch",
           {{"url", "https://127.0.0.1:1/release.apk"}, {"sha256", apk.sha256}, {"size", 0}, {"version", "1.0.5"}});
  }

  void device_commands() {
    tv.add_tv(
        "TV0001",
        {{"model", "Hotel_TV_55"},
         {"owners", Json::array({{{"user", 0}, {"component", "com.tcl.mdm/.MdmAdmin"}, {"flags", "DeviceOwner"}}})},
         {"files", {{"/sys/class/net/eth0/address", "a4:5e:60:12:34:56\n"}}},
         {"interfaces", Json::array({{{"name", "eth0"}, {"index", 2}, {"inet", "10.20.0.14/16"}}})}});
    tv.add_tv("TV0002",
              {{"packages", our_app("1.0.5")},
               {"owners", Json::array({{{"user", 0}, {"component", kOurReceiver}, {"flags", "DeviceOwner"}}})},
               {"home", {{"default", kStockHome}, {"activities", Json::array({kStockHome})}}}});
    answer(state, "device_list");
    answer(state, "device_props", {{"serial", "TV0001"}});
    answer(state, "device_precheck", {{"serial", "TV0001"}});
    answer(state, "device_details", {{"serial", "TV0001"}});
    answer(state, "device_screenshot", {{"serial", "TV0001"}});
    answer(state, "remote_key", {{"serial", "TV0001"}, {"key", "ok"}});
    answer(state, "remote_text", {{"serial", "TV0001"}, {"text", "a b"}});
    answer(state, "device_control", {{"serial", "TV0001"}, {"action", "force_stop"}});
    // A refusal carries its code and detail.
    auto refused = answer(state, "device_control", {{"serial", "TV0001"}, {"action", "open_app"}});
    EXPECT_EQ(refused.value("status", ""), "fail");

    tv.set_network("10.77.0.21:5555", {{"connect", "unauthorized"}, {"device", {{"authorize_after", 2}}}});
    answer(state, "device_connect", {{"ip", "10.77.0.21"}, {"port", 5555}, {"waitSecs", nullptr}});
    // The TV's adb on port 5555 after tcpip is a listener on the far side.
    ASSERT_TRUE(lan->add_far_address(30));
    auto port_5555 = lan->listen_far(30, 5555);
    ASSERT_TRUE(port_5555.valid());
    tv.set_network("10.77.0.30:37145", {{"connect", "ok"}, {"device", {{"model", "Hotel_TV_55"}}}});
    answer(state, "device_wireless_connect", {{"ip", "10.77.0.30"}, {"port", 37145}, {"waitSecs", 10}});
    tv.set_network("10.77.0.30:37000",
                   {{"pair", {{"code", "482913"}, {"guid", "adb-TV0003-a1b2c3._adb-tls-connect._tcp"}}}});
    answer(state, "device_pair", {{"ip", "10.77.0.30"}, {"port", 37000}, {"code", "482913"}});
  }

  Json job(const std::string& serial) const {
    return {{"serial", serial},           {"roomId", "r-" + serial},
            {"roomNumber", "101"},        {"apkPath", apk.path.string()},
            {"activationCode", "K7QW3Z"}, {"installId", "7f3c2a1e-55aa"},
            {"apkVersionCode", 1005}};
  }

  void provisioning() {
    tv.add_tv("TV0010");
    answer(state, "provision_batch",
           {{"jobs", {job("TV0010"), job("GONE")}}, {"concurrency", 2}, {"page", {{"registrations", Json::object()}}}});
    answer(state, "provision_run", {{"wait", true}});
    // A step that runs out of time names its time-out: a backend whose deadlines strike early.
    tv.add_tv("TV0011", {{"packages", our_app("1.0.5")}});
    tv.add_response({{"shell", "dumpsys account.*"}, {"serial", "TV0011"}, {"delay", 30}});
    AdbExeOptions fast;
    fast.time_scale = 0.05;
    AppState hasty;
    ASSERT_TRUE(install_adb(hasty, make_adb_exe(tv.adb_path(), fast)));
    answer(hasty, "provision_batch", {{"jobs", {job("TV0011")}}, {"concurrency", 1}});
  }

  void fleet_commands() {
    answer(state, "app_install",
           {{"serial", "TV0010"}, {"apkPath", apk.path.string()}, {"sha256", apk.sha256}, {"versionCode", 1005}});
    answer(state, "launcher_set", {{"serial", "TV0002"}, {"on", true}});
    answer(state, "device_overview", {{"serial", "TV0002"}});
    answer(state, "workspace_batch",
           {{"serials", {"TV0002", "GONE"}}, {"action", {{"type", "launcher_off"}}}, {"concurrency", 2}});
    answer(state, "app_uninstall", {{"serial", "TV0010"}});
  }

  // The survey, the LAN scan and the port search meet real responders on the far side: a TV with
  // the TV app as owner (announced over mDNS, answering SSDP), a TV with an account, and a TV
  // announcing its wireless-debugging port from its own address.
  void network_commands() {
    for (std::uint8_t host : {2, 10, 11, 40}) ASSERT_TRUE(lan->add_far_address(host));
    ASSERT_TRUE(lan->route_multicast());
    const Json services = Json::parse(R"([
      {"type": "_googlecast._tcp.local.", "name": "Cast-ten", "port": 8009, "host": "tv-ten.local.",
       "addresses": ["10.77.0.10"], "txt": {"fn": "Lobby TV", "md": "Chromecast"}}
    ])");
    test::MdnsLab::Responder mdns(lan->far_name(), LanNamespace::address(2), services);
    ASSERT_TRUE(mdns.ok());
    const Json connect_port = Json::parse(R"([
      {"type": "_adb-tls-connect._tcp.local.", "name": "adb-TV0040-x1", "port": 37145, "host": "tv-forty.local.",
       "addresses": ["10.77.0.40"], "txt": {}}
    ])");
    test::MdnsLab::Responder tv_forty(lan->far_name(), LanNamespace::address(40), connect_port);
    ASSERT_TRUE(tv_forty.ok());
    const Json network = Json::parse(R"({
      "listen": [["10.77.0.10", 5555], ["10.77.0.11", 5555]],
      "ssdp": {"group_interface": "10.77.0.2",
               "replies": [{"from": "10.77.0.10", "st": "ssdp:all", "headers": [["SERVER", "Linux/5.4 UPnP/1.0 Philips"]]}]}
    })");
    test::LanTvResponder ports(network, lan->far_name());
    ASSERT_TRUE(ports.ok());
    tv.set_network(
        "10.77.0.10:5555",
        {{"connect", "ok"},
         {"device",
          {{"props", test::default_tv_props("10.77.0.10:5555")},
           {"packages", our_app("1.0.5")},
           {"owners", Json::array({{{"user", 0}, {"component", kOurReceiver}, {"flags", "DeviceOwner"}}})}}}});
    tv.set_network(
        "10.77.0.11:5555",
        {{"connect", "ok"}, {"device", {{"props", test::default_tv_props("10.77.0.11:5555")}, {"accounts", 1}}}});

    answer(state, "survey_scan", {{"ranges", {"10.77.0.9-10.77.0.12"}}});
    answer(state, "lan_scan");
    set_connect_port_phases({1500ms, 1500ms});
    auto port = answer(state, "device_find_connect_port", {{"ip", "10.77.0.40"}, {"guid", nullptr}});
    set_connect_port_phases({});
    EXPECT_EQ(port, 37145);
  }

  // The samples file the page's check reads.
  fs::path write_samples() const {
    Json events = Json::array();
    for (const auto& e : recorder.events()) events.push_back({{"event", e.name}, {"payload", e.payload}});
    const fs::path path = fs::path(QELVO_BUILD_DIR) / "contract" / "samples.json";
    fs::create_directories(path.parent_path());
    test::write_file(path, Json{{"answers", answers_}, {"events", events}}.dump(2));
    return path;
  }

  std::set<std::string> called() const {
    std::set<std::string> names;
    for (const auto& a : answers_) names.insert(a["command"].get<std::string>());
    return names;
  }

  LanNamespace* lan = test::lan_namespace();
  test::TempHome home;
  // The simulated TV's adb where ensure_adb looks first.
  test::FakeTv tv{*platform::local_data_dir() / "platform-tools"};
  test::CachedApk apk = test::write_cached_apk(*apk_cache_dir(), 1005);
  AppState state;
  test::EventRecorder recorder;
  Json answers_ = Json::array();
};

TEST_F(Contract, AnswersMatchPageTypes) {
  if (lan == nullptr) GTEST_SKIP() << test::lan_namespace_skip_reason();
  if (std::system("/usr/bin/python3 -c 'import zeroconf' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-zeroconf is not installed";
  host_commands();
  adb_setup();
  device_commands();
  provisioning();
  fleet_commands();
  network_commands();
  if (HasFatalFailure()) return;

  std::set<std::string> all;
  for (auto name : command_names()) all.emplace(name);
  EXPECT_EQ(called(), all) << "every command of the dispatcher has a sample";

  const auto samples = write_samples();
  const fs::path check = fs::path(QELVO_TESTS_DIR).parent_path() / "web" / "scripts" / "check-answers.mjs";
  auto [status, output] = run_command("node '" + check.string() + "' '" + samples.string() + "'");
  std::printf("%s", output.c_str());
  EXPECT_EQ(status, 0) << "the page's types and the back end's answers differ, see above (samples: " << samples.string()
                       << "; the check needs web/node_modules: npm ci in web/)";
}

}  // namespace
}  // namespace qelvo
