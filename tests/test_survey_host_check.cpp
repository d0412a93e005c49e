// The survey's adb check of one open address, against the simulated TV.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "async/runtime.hpp"
#include "support/fake_tv.hpp"
#include "support/null_backend.hpp"
#include "survey/host_check.hpp"
#include "tv/parsers.hpp"

namespace qelvo {
namespace {

const std::string ip = "10.0.0.5";
const std::string serial = "10.0.0.5:5555";
const std::string unauthorized_text =
    "error: device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\n"
    "Try 'adb kill-server' if that seems wrong.\nOtherwise check for a confirmation dialog on your device.\n";

struct Case {
  const char* label;
  std::function<void(test::FakeTv&)> setup;
  std::optional<DeviceState> state;
  std::optional<std::string> model, brand, android_version;
  bool precheck = false;
  std::size_t adb_runs;  // how far the check went
};

// A TV that answers on 10.0.0.5:5555 as a ready device.
void ready_tv(test::FakeTv& tv, const Json& device = Json::object()) {
  Json fields = {{"model", "Hotel TV 55"},
                 {"props", test::default_tv_props(serial)},
                 {"packages", Json{{"dev.korumex.iptv", {{"versionCode", 10500}, {"versionName", "1.5.0"}}}}},
                 {"accounts", 1}};
  for (auto& [k, v] : device.items()) fields[k] = v;
  tv.set_network(serial, {{"connect", "ok"}, {"device", fields}});
}

// Escape, bell, an isolate and a byte that is never UTF-8 around a visible
// part that shows as "]Tv\ufffd!!": eight bytes once cleaned.
constexpr std::string_view kFloodPiece = "\x1b]\x07Tv\u2066\xfe!!";
constexpr std::size_t kTenMegabytes = 10 * 1024 * 1024;

// What an eight-byte head followed by kFloodPiece without end shows as.
std::string flooded_shown(std::string_view head) {
  std::string shown(head);
  while (shown.size() < kTvTextMaxBytes) shown += "]Tv\ufffd!!";
  return shown;
}

TEST(SurveyHostCheck, Steps) {
  const Case cases[] = {
      {"everything read", [](auto& tv) { ready_tv(tv); }, DeviceState::Device, "Hotel TV 55", "Sunvale", "11", true,
       1 + 1 + 5 + 4},
      {"failed to authenticate",
       [](auto& tv) {
         tv.set_network(serial, {{"connect", "unauthorized"}});
       },
       DeviceState::Unauthorized, std::nullopt, std::nullopt, std::nullopt, false, 1},
      {"port open but no adb device",
       [](auto& tv) {
         tv.set_network(serial, {{"connect", "not_adbd"}});
       },
       DeviceState::Offline, std::nullopt, std::nullopt, std::nullopt, false, 1},
      {"connected but missing from the device list",
       [](auto& tv) {
         tv.add_response({{"argv", "connect .*"}, {"stdout", "connected to 10.0.0.5:5555\n"}});
       },
       DeviceState::Unknown, std::nullopt, std::nullopt, std::nullopt, false, 2},
      {"listed offline after the connect",
       [](auto& tv) {
         tv.add_tv(serial, {{"state", "offline"}});
         tv.add_response({{"argv", "connect .*"}, {"stdout", "already connected to 10.0.0.5:5555\n"}});
       },
       DeviceState::Offline, std::nullopt, std::nullopt, std::nullopt, false, 2},
      {"property read fails: the precheck still runs, the list's model stays",
       [](auto& tv) {
         ready_tv(tv, {{"model", "ListModel"}});
         tv.add_response({{"shell", "getprop ro.product.model"}, {"stderr", "error: device offline\n"}, {"exit", 1}});
       },
       DeviceState::Device, "ListModel", std::nullopt, std::nullopt, true, 1 + 1 + 2 + 4},
      {"empty manufacturer and release give no brand and no version",
       [](auto& tv) {
         ready_tv(tv, {{"props",
                        {{"ro.serialno", serial},
                         {"ro.product.model", "M1"},
                         {"ro.product.manufacturer", ""},
                         {"ro.build.version.release", ""},
                         {"ro.build.version.sdk", "30"}}}});
       },
       DeviceState::Device, "M1", std::nullopt, std::nullopt, true, 1 + 1 + 5 + 4},
      {"account dump fails: no precheck, still a device",
       [](auto& tv) {
         ready_tv(tv);
         tv.add_response({{"shell", "dumpsys account"}, {"stderr", "error: device offline\n"}, {"exit", 1}});
       },
       DeviceState::Device, "Hotel TV 55", "Sunvale", "11", false, 1 + 1 + 5 + 3},
      {"unauthorized in the middle keeps what was read",
       [](auto& tv) {
         ready_tv(tv);
         tv.add_response({{"shell", "pm list users"}, {"stderr", unauthorized_text}, {"exit", 1}});
       },
       DeviceState::Unauthorized, "Hotel TV 55", "Sunvale", "11", false, 1 + 1 + 5 + 2},
      {"control characters and overrides in the properties are dropped; nothing visible gives no brand",
       [](auto& tv) {
         ready_tv(tv, {{"props",
                        {{"ro.serialno", serial},
                         {"ro.product.model", "\x1b[1mLobby\u202e TV\r"},
                         {"ro.product.manufacturer", "\u202e\x1b\x7f"},
                         {"ro.build.version.release", "1\u20661"},
                         {"ro.build.version.sdk", "30"}}}});
       },
       DeviceState::Device, "[1mLobby TV", std::nullopt, "11", true, 1 + 1 + 5 + 4},
      {"ten-megabyte properties are cut and cleaned",
       [](auto& tv) {
         ready_tv(tv);
         tv.add_flooding_answer("getprop ro.product.model", "LobbyTV:", kFloodPiece, kTenMegabytes);
         tv.add_flooding_answer("getprop ro.product.manufacturer", "Sunvale:", kFloodPiece, kTenMegabytes);
         tv.add_flooding_answer("getprop ro.build.version.release", "Android:", kFloodPiece, kTenMegabytes);
       },
       DeviceState::Device, flooded_shown("LobbyTV:"), flooded_shown("Sunvale:"), flooded_shown("Android:"), true,
       1 + 1 + 5 + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::FakeTv tv;
    c.setup(tv);
    auto backend = tv.backend();
    const SurveyHost host = survey_probe_host(ip, *backend);
    EXPECT_EQ(host.ip, ip);
    EXPECT_EQ(host.adb_state, c.state);
    EXPECT_EQ(host.model, c.model);
    EXPECT_EQ(host.brand, c.brand);
    EXPECT_EQ(host.android_version, c.android_version);
    EXPECT_EQ(host.precheck.has_value(), c.precheck);
    EXPECT_TRUE(host.services.empty() && host.ssdp.empty() && !host.mac && !host.name);
    EXPECT_EQ(tv.argv_log().size(), c.adb_runs);
  }
}

TEST(SurveyHostCheck, PrecheckCommandsRunUnfilteredAndAreParsed) {
  test::FakeTv tv;
  ready_tv(tv,
           {{"owners", Json::array({Json{{"user", 0}, {"component", "com.other/.Admin"}, {"flags", "DeviceOwner"}}})}});
  auto backend = tv.backend();
  const SurveyHost host = survey_probe_host(ip, *backend);
  ASSERT_TRUE(host.precheck);
  EXPECT_EQ(host.precheck->app_installed_version, "1.5.0");
  EXPECT_EQ(host.precheck->accounts, 1u);
  EXPECT_EQ(host.precheck->other_owner, "com.other/.Admin");
  std::vector<std::vector<std::string>> shells;
  for (const auto& argv : tv.argv_log())
    if (argv.size() >= 4 && argv[argv.size() - 2] == "shell" && !argv.back().starts_with("getprop"))
      shells.push_back(argv);
  ASSERT_EQ(shells.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(shells[i].back(), kSurveyPrecheckCommands[i].text);
}

TEST(SurveyHostTask, WithoutBackendNoAdbRuns) {
  Semaphore permits(kSurveyCheckPermits);
  auto done = asio::co_spawn(runtime_executor(), survey_host_task(ip, permits, nullptr), asio::use_future);
  const auto host = done.get();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->ip, ip);
  EXPECT_EQ(host->adb_state, DeviceState::Unknown);
  EXPECT_FALSE(host->model || host->brand || host->precheck);
}

// Counts how many connects run at once; each holds its thread a little.
class CountingBackend : public test::NullBackend {
 public:
  std::atomic<int> running{0}, most{0}, calls{0};
  AdbResult<DeviceEntry> connect(const std::string&, std::uint16_t) override {
    int now = ++running;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    --running;
    ++calls;
    return std::unexpected(AdbError::connect_failed("refused"));
  }
};

TEST(SurveyHostTask, NeverMoreThanFourAtOnce) {
  auto backend = std::make_shared<CountingBackend>();
  Semaphore permits(kSurveyCheckPermits);
  std::vector<std::future<std::optional<SurveyHost>>> done;
  for (int i = 1; i <= 10; ++i)
    done.push_back(asio::co_spawn(runtime_executor(), survey_host_task(fmt::format("10.0.0.{}", i), permits, backend),
                                  asio::use_future));
  for (auto& d : done) {
    auto host = d.get();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->adb_state, DeviceState::Offline);
  }
  EXPECT_EQ(backend->calls.load(), 10);
  EXPECT_LE(backend->most.load(), 4);
  EXPECT_GE(backend->most.load(), 2);
  EXPECT_EQ(permits.available(), 4u);
}

}  // namespace
}  // namespace qelvo
