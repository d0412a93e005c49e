// The dispatcher, the argument reader, AppState, the runtime and events.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <latch>
#include <optional>

#include "async/runtime.hpp"
#include "commands/app_state.hpp"
#include "commands/args.hpp"
#include "commands/dispatcher.hpp"
#include "commands/events.hpp"
#include "commands/permissions.hpp"
#include "support/dispatch.hpp"
#include "support/memory.hpp"
#include "support/netns.hpp"
#include "support/null_backend.hpp"
#include "support/temp_home.hpp"

namespace qelvo {
namespace {

// Every command is called for real below: the scans stay inside a network of the
// program's own, and the folders, PATH and session bus point at nothing of the user's.
[[maybe_unused]] auto* const lan_env = ::testing::AddGlobalTestEnvironment(new test::LanNamespaceEnvironment);

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

const char* const all_commands[] = {"platform_info",
                                    "app_version",
                                    "network_info",
                                    "secure_get",
                                    "secure_set",
                                    "secure_clear",
                                    "secure_status",
                                    "ensure_adb",
                                    "apk_fetch",
                                    "device_list",
                                    "device_connect",
                                    "device_wireless_connect",
                                    "device_pair",
                                    "device_find_connect_port",
                                    "device_props",
                                    "device_precheck",
                                    "device_details",
                                    "device_overview",
                                    "device_screenshot",
                                    "device_control",
                                    "remote_key",
                                    "remote_text",
                                    "provision_batch",
                                    "provision_run",
                                    "app_install",
                                    "app_uninstall",
                                    "launcher_set",
                                    "workspace_batch",
                                    "lan_scan",
                                    "survey_scan",
                                    "report_save",
                                    "self_update_download",
                                    "self_update_install",
                                    "self_update_cleanup"};

TEST(Dispatcher, KnowsExactlyTheThirtyFourCommands) {
  ASSERT_EQ(command_names().size(), 34u);
  int small = 0;
  for (const char* name : all_commands) {
    auto kind = command_kind(name);
    ASSERT_TRUE(kind.has_value()) << name;
    if (*kind == CommandKind::Small) ++small;
  }
  EXPECT_EQ(small, 7);
  EXPECT_EQ(*command_kind("network_info"), CommandKind::Small);
  EXPECT_EQ(*command_kind("secure_status"), CommandKind::Small);
  EXPECT_EQ(*command_kind("lan_scan"), CommandKind::Task);
}

TEST(Dispatcher, NearMissesAreLeftToTheShell) {
  AppState state;
  for (const char* name : {"Device_list", "device_lists", "device_lis", "DEVICE_LIST", "", "plugin:event|listen",
                           "device_find_connect_port_", "lan_sca"}) {
    bool answered = false;
    EXPECT_FALSE(dispatch_command(state, CommandCall{name, Json::object(), [&](Reply) { answered = true; }})) << name;
    EXPECT_FALSE(answered) << name;
  }
}

TEST(Dispatcher, EveryCommandAnswersOnce) {
  if (!test::lan_namespace()) GTEST_SKIP() << test::lan_namespace_skip_reason();
  test::TempHome home;
  const auto empty_bin = home.path() / "bin";
  std::filesystem::create_directories(empty_bin);
  ScopedEnv path("PATH", empty_bin.string());  // no adb to find
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string());
  AppState state;
  for (const char* name : all_commands) {
    std::atomic<int> answers{0};
    std::promise<void> done;
    auto f = done.get_future();
    ASSERT_TRUE(dispatch_command(state, CommandCall{name, Json::object(), [&](Reply) {
                                                      if (answers.fetch_add(1) == 0) done.set_value();
                                                    }}));
    ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready) << name;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(answers.load(), 1) << name;
  }
}

TEST(AppStateTest, AdbNotReadyUntilInstalledThenReady) {
  AppState state;
  auto r = test::call(state, "platform_info");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(to_json_text(r.value), R"({"platform":"linux","usb":true,"adbReady":false})");
  EXPECT_EQ(get_adb(state).error(), "adb not ready");

  auto backend = std::make_shared<test::NullBackend>();
  ASSERT_TRUE(install_adb(state, backend));
  r = test::call(state, "platform_info");
  EXPECT_EQ(to_json_text(r.value), R"({"platform":"linux","usb":true,"adbReady":true})");

  // A holder keeps its copy while a new backend is installed.
  auto held = *get_adb(state);
  std::weak_ptr<AdbBackend> first = backend;
  backend.reset();
  ASSERT_TRUE(install_adb(state, std::make_shared<test::NullBackend>()));
  EXPECT_FALSE(first.expired());
  held.reset();
  EXPECT_TRUE(first.expired());
}

TEST(AppStateTest, PoisonedStateRefusesReadersAndWriter) {
  AppState state;
  state.poisoned = true;
  EXPECT_EQ(get_adb(state).error(), "state poisoned");
  EXPECT_FALSE(install_adb(state, std::make_shared<test::NullBackend>()));
  EXPECT_EQ(state.adb, nullptr);
}

struct ArgCase {
  const char* what;
  Json payload;
  const char* expected;
};

TEST(ArgsTest, FailureTextsNameKeyCommandAndReason) {
  const ArgCase cases[] = {
      {"missing", Json::object({{"ip", "10.0.0.2"}}),
       "invalid args `port` for command `device_connect`: command device_connect missing required key port"},
      {"string", Json::object({{"port", "5555"}}),
       "invalid args `port` for command `device_connect`: invalid type: string \"5555\", expected u16"},
      {"too big", Json::object({{"port", 70000}}),
       "invalid args `port` for command `device_connect`: invalid value: integer `70000`, expected u16"},
      {"negative", Json::object({{"port", -1}}),
       "invalid args `port` for command `device_connect`: invalid value: integer `-1`, expected u16"},
      {"fraction", Json::object({{"port", 55.5}}),
       "invalid args `port` for command `device_connect`: invalid type: floating point `55.5`, expected u16"},
  };
  for (const auto& c : cases) {
    Args a("device_connect", &c.payload);
    auto port = a.required<std::uint16_t>("port");
    ASSERT_FALSE(port.has_value()) << c.what;
    EXPECT_EQ(port.error(), c.expected) << c.what;
  }
  Args bytes("device_connect", nullptr);
  EXPECT_EQ(bytes.required<std::string>("ip").error(),
            "invalid args `ip` for command `device_connect`: command device_connect expected a value for key ip but "
            "the IPC call used a bytes payload");
}

TEST(ArgsTest, OptionalsAndRanges) {
  Json p = {{"waitSecs", nullptr}, {"port", 65535}, {"list", {"a", "b"}}, {"on", true}};
  Args a("x", &p);
  EXPECT_EQ(*a.optional<std::uint64_t>("waitSecs"), std::nullopt);
  EXPECT_EQ(*a.optional<std::uint64_t>("absent"), std::nullopt);
  EXPECT_EQ(*a.required<std::uint16_t>("port"), 65535);
  EXPECT_EQ(a.required<std::vector<std::string>>("list")->size(), 2u);
  EXPECT_TRUE(*a.required<bool>("on"));
  EXPECT_FALSE(a.required<std::vector<int>>("list").has_value());
  EXPECT_FALSE(a.required<std::uint8_t>("port").has_value());
}

TEST(JsonText, InvalidUtf8IsReplacedNotThrown) {
  Json j = {{"b", 1}, {"a", std::string("x\xff")}};
  EXPECT_EQ(to_json_text(j), "{\"b\":1,\"a\":\"x\xEF\xBF\xBD\"}");
}

TEST(Runtime, TwoBlockingPartsOverlap) {
  std::latch both(2);
  auto part = [&]() -> std::expected<int, std::string> {
    both.arrive_and_wait();  // only returns once the other part runs too
    return 1;
  };
  std::promise<int> p1, p2;
  auto run = [&](std::promise<int>& p) -> asio::awaitable<void> {
    auto r = co_await run_blocking(part);
    p.set_value(r.value_or(0));
  };
  asio::co_spawn(runtime_executor(), run(p1), asio::detached);
  asio::co_spawn(runtime_executor(), run(p2), asio::detached);
  auto f1 = p1.get_future(), f2 = p2.get_future();
  ASSERT_EQ(f1.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(f2.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f1.get() + f2.get(), 2);
}

TEST(Runtime, ThrowingBlockingPartBecomesJoinFailureText) {
  std::promise<std::string> p;
  auto run = [&]() -> asio::awaitable<void> {
    auto r = co_await run_blocking([]() -> std::expected<int, std::string> { throw std::runtime_error("boom"); });
    p.set_value(r ? "value" : r.error());
  };
  asio::co_spawn(runtime_executor(), run(), asio::detached);
  auto text = p.get_future().get();
  EXPECT_TRUE(text.starts_with("task ")) << text;
  EXPECT_TRUE(text.ends_with(" panicked with message \"boom\"")) << text;
}

// A screenshot's image and text are blocks of a few MiB: each one gets a mapping of its own and
// goes back to the system when freed, also after a bigger one was freed before it (which would
// have raised glibc's own threshold above it, cutting it and every later one from the arenas).
TEST(Runtime, BigBlocksAreMappedApartAfterABiggerOneWasFreed) {
  if (const char* why = test::memory_budget_skip_reason()) GTEST_SKIP() << why;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") || (tunables && std::strstr(tunables, "mmap_threshold")))
    GTEST_SKIP() << "the environment sets the threshold";
  map_big_blocks_apart();
  auto touched = [](std::size_t size) {
    auto* block = static_cast<volatile char*>(std::malloc(size));
    block[0] = 1;
    block[size - 1] = 1;
    return block;
  };
  std::free(const_cast<char*>(touched(8u << 20)));
  for (std::size_t size : {kMallocMmapThreshold, std::size_t{3} << 20, std::size_t{6} << 20}) {
    const std::size_t mapped_before = mallinfo2().hblkhd;
    volatile char* block = touched(size);
    const std::size_t mapped = mallinfo2().hblkhd - mapped_before;
    std::free(const_cast<char*>(block));
    EXPECT_GE(mapped, size) << size;
    EXPECT_LE(mallinfo2().hblkhd, mapped_before) << size;
  }
}

TEST(Events, NamesAndSilentDrop) {
  for (const char* ok : {"device://connect-progress", "provision://progress", "provision://step", "workspace://action",
                         "self-update://progress"}) {
    EXPECT_TRUE(valid_event_name(ok)) << ok;
  }
  for (const char* bad : {"", "a b", "x.y", "a?b", "we\"ird"}) EXPECT_FALSE(valid_event_name(bad)) << bad;

  // Without a listener nothing happens and the caller goes on.
  set_event_sink(nullptr);
  emit_app_event("provision://step", Json{{"serial", "x"}});

  test::EventRecorder rec;
  emit_app_event("bad name", Json::object());
  emit_app_event("provision://step", Json{{"serial", "x"}, {"step", Json::object()}});
  ASSERT_EQ(rec.events().size(), 1u);
  EXPECT_EQ(rec.events()[0].payload["serial"], "x");
}

TEST(Events, CatalogueNamesAreValidAndMalformedUtf8IsRefused) {
  for (auto name : {kConnectProgressEvent, kProvisionProgressEvent, kProvisionStepEvent, kWorkspaceActionEvent,
                    kSelfUpdateProgressEvent}) {
    EXPECT_TRUE(valid_event_name(name)) << name;
  }
  // C0 AF is an overlong "/": a decoder that skips the range checks would accept it.
  for (const char* bad :
       {"provision:\xC0\xAFstep", "a\xC0", "a\xED\xA0\x80", "a\xF4\x90\x80\x80", "a\xE2\x82", "a\x80", "a\xFF"}) {
    EXPECT_FALSE(valid_event_name(bad)) << ::testing::PrintToString(std::string(bad));
  }
  test::EventRecorder rec;
  emit_app_event("provision:\xC0\xAFstep", Json::object());
  EXPECT_TRUE(rec.events().empty());
}

TEST(Permissions, OnlyMainWindowOwnOriginGrantedNames) {
  EXPECT_EQ(granted_commands().size(), 36u);
  EXPECT_EQ(permission_identifiers().size(), 68u);
  EXPECT_EQ(permission_identifiers()[0], "allow-apk-fetch");
  CallOrigin main{"main", "qelvo://app/index.html", true};
  EXPECT_TRUE(call_permitted(main, "device_list"));
  EXPECT_TRUE(call_permitted(main, "plugin:event|listen"));
  EXPECT_FALSE(call_permitted(main, "plugin:window|close"));
  EXPECT_FALSE(call_permitted(main, "Device_list"));
  EXPECT_FALSE(call_permitted({"other", "qelvo://app/index.html", true}, "device_list"));
  EXPECT_FALSE(call_permitted({"main", "https://evil.example/", true}, "device_list"));
  EXPECT_FALSE(call_permitted({"main", "qelvo://application/", true}, "device_list"));
  EXPECT_FALSE(call_permitted({"main", "qelvo://app/index.html", false}, "device_list"));
}

}  // namespace
}  // namespace qelvo
