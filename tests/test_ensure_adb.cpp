// Getting adb: unpacking the platform-tools archive and ensure_adb.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <future>
#include <optional>

#include "async/runtime.hpp"
#include "build_config.hpp"
#include "commands/adb_setup.hpp"
#include "device/adb_exe/adb_exe.hpp"
#include "device/adb_exe/platform_tools.hpp"
#include "support/dispatch.hpp"
#include "support/fake_tv.hpp"
#include "support/https_server.hpp"
#include "support/null_backend.hpp"

namespace qelvo {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

struct Entry {
  std::string name;
  std::string content;
  bool deflate = true;
};

// A ZIP archive made with libzip.
void make_zip(const fs::path& path, const std::vector<Entry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
    zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(i, 0);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// Flips one byte of a stored entry's data, leaving its recorded CRC-32 as it was.
void flip_byte(const fs::path& path, const std::string& marker) {
  std::string bytes = test::read_file(path);
  auto at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x20;
  test::write_file(path, bytes);
}

std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

const std::string adb_bytes = "#!/bin/sh\necho not really adb\n";

TEST(UnpackPlatformTools, WritesOnlyTheAdbEntryRunnableAndDeletesTheArchive) {
  for (bool deflate : {true, false}) {
    TempDir tmp;
    auto archive = tmp.path() / "tools.apk";
    auto folder = tmp.path() / "platform-tools";
    fs::create_directories(folder);
    test::write_file(folder / "adb", "an older adb");
    make_zip(archive, {{"platform-tools/fastboot", "fb", deflate},
                       {"platform-tools/adb", adb_bytes, deflate},
                       {"platform-tools/AdbWinApi.dll", "dll", deflate}});
    auto r = extract_platform_tools(archive, folder);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, folder / "adb");
    EXPECT_EQ(test::read_file(folder / "adb"), adb_bytes);
    EXPECT_EQ(fs::status(folder / "adb").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(files_below(tmp.path()), (std::vector<std::string>{"platform-tools", "platform-tools/adb"}));
  }
}

TEST(UnpackPlatformTools, BadArchivesLeaveNoAdbAndKeepTheArchive) {
  struct Case {
    std::string label;
    std::vector<Entry> entries;
    bool flip = false;
    std::string failure;
  };
  const Case cases[] = {
      {"missing entry", {{"platform-tools/fastboot", "fb"}}, false, "specified file not found in archive"},
      {"other letter case", {{"Platform-Tools/adb", adb_bytes}}, false, "specified file not found in archive"},
      {"traversal-looking names",
       {{"../adb", adb_bytes}, {"platform-tools/../adb", adb_bytes}, {"x/platform-tools/adb", adb_bytes}},
       false,
       "specified file not found in archive"},
      {"flipped byte", {{"platform-tools/adb", "MARKER" + adb_bytes, false}}, true, "Invalid checksum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir tmp;
    auto archive = tmp.path() / "tools.apk";
    auto folder = tmp.path() / "platform-tools";
    fs::create_directories(folder);
    make_zip(archive, c.entries);
    if (c.flip) flip_byte(archive, "MARKER");
    auto r = extract_platform_tools(archive, folder);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.failure);
    EXPECT_EQ(files_below(tmp.path()), (std::vector<std::string>{"platform-tools", "tools.apk"}));
  }

  TempDir tmp;
  test::write_file(tmp.path() / "tools.apk", "not a zip archive at all");
  auto r = extract_platform_tools(tmp.path() / "tools.apk", tmp.path());
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_TRUE(fs::exists(tmp.path() / "tools.apk"));
  EXPECT_FALSE(fs::exists(tmp.path() / "adb"));
}

TEST(AdbOnPath, FindsTheFirstRunnableAdb) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "a");
  fs::create_directories(tmp.path() / "b");
  fs::create_directories(tmp.path() / "c" / "adb");  // a folder, not a program
  test::write_file(tmp.path() / "a" / "adb", "not runnable");
  test::write_file(tmp.path() / "b" / "adb", adb_bytes);
  fs::permissions(tmp.path() / "b" / "adb", fs::perms::owner_all);
  auto p = [&](const char* d) { return (tmp.path() / d).string(); };
  EXPECT_EQ(*find_adb_on_path(p("a") + ":relative:" + p("c") + ":" + p("b")), tmp.path() / "b" / "adb");
  auto none = find_adb_on_path(p("a") + ":" + p("c"));
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("adb not found"), std::string::npos);
}

// Sets an environment variable (or unsets it, with none) for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PlatformToolsSource, TheBuildDefaultIsThePinnedLinuxRelease) {
  if (config::platform_tools_size == 0) GTEST_SKIP() << "this build was pointed at another archive";
  ScopedEnv no_url("QELVO_PLATFORM_TOOLS_URL", std::nullopt);
  ScopedEnv no_digest("QELVO_PLATFORM_TOOLS_SHA256", std::nullopt);
  auto s = configured_platform_tools();
  EXPECT_EQ(s.url, config::platform_tools_url);
  EXPECT_EQ(s.sha256, config::platform_tools_sha256);
  EXPECT_EQ(s.size, config::platform_tools_size);
  EXPECT_EQ(s.url, "https://dl.google.com/android/repository/platform-tools_r35.0.2-linux.zip");
  EXPECT_EQ(s.sha256, "acfdcccb123a8718c46c46c059b2f621140194e5ec1ac9d81715be3d6ab6cd0a");
  EXPECT_EQ(s.size, 7472902u);
  EXPECT_TRUE(s.configured());
}

TEST(PlatformToolsSource, TheEnvironmentNamesAnotherArchiveOrNone) {
  {
    ScopedEnv url("QELVO_PLATFORM_TOOLS_URL", "https://127.0.0.1:9/tools.zip");
    ScopedEnv digest("QELVO_PLATFORM_TOOLS_SHA256", std::string(64, 'a'));
    auto s = configured_platform_tools();
    EXPECT_EQ(s.url, "https://127.0.0.1:9/tools.zip");
    EXPECT_EQ(s.sha256, std::string(64, 'a'));
    EXPECT_EQ(s.size, 0u);
  }
  ScopedEnv empty("QELVO_PLATFORM_TOOLS_URL", "");
  ScopedEnv digest("QELVO_PLATFORM_TOOLS_SHA256", std::string(64, 'a'));
  EXPECT_FALSE(configured_platform_tools().configured());  // adb from PATH only
}

class EnsureAdb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::HttpsServer(); }
  static void TearDownTestSuite() { delete server; }
  static test::HttpsServer* server;

  // PATH is a folder of this test's own, empty unless a test puts an adb there.
  void SetUp() override { fs::create_directories(bin()); }
  fs::path bin() const { return tmp.path() / "bin"; }

  fs::path tools() const { return tmp.path() / "platform-tools"; }
  PlatformToolsSource source(const std::string& name, const std::string& digest) const {
    PlatformToolsSource s{server->url("/files/" + name), digest, {}};
    s.download.ca_file = server->ca_file();
    return s;
  }
  std::expected<void, std::string> ensure(const PlatformToolsSource& s) {
    auto f = asio::co_spawn(runtime(), ensure_adb_ready(state, tmp.path(), s), asio::use_future);
    return f.get();
  }
  // An archive whose adb runs the simulated TV of `tv`.
  std::string archive_for(const test::FakeTv& tv, const std::string& name) {
    std::string wrapper = "#!/bin/sh\nQELVO_FAKE_TV_STATE='" + tv.state_path().string() + "' exec '" +
                          std::string(QELVO_TESTS_DIR) + "/fake_adb/adb' \"$@\"\n";
    auto path = tmp.path() / (name + ".zip");
    make_zip(path, {{"platform-tools/adb", wrapper}});
    auto bytes = test::read_file(path);
    fs::remove(path);
    server->serve(name, bytes);
    return test::sha256_hex(bytes);
  }
  static bool runner_built() { return make_adb_exe("/bin/true") != nullptr; }

  TempDir tmp;
  AppState state;
  ScopedEnv path_{"PATH", (tmp.path() / "bin").string()};
};
test::HttpsServer* EnsureAdb::server = nullptr;

TEST_F(EnsureAdb, DownloadsProvesUnpacksAndInstallsOnce) {
  if (!runner_built()) GTEST_SKIP() << "the adb runner is not part of this build yet";
  test::FakeTv tv;
  auto digest = archive_for(tv, "tools-good.zip");
  auto before = server->requests().size();
  auto r = ensure(source("tools-good.zip", digest));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(files_below(tools()), std::vector<std::string>{"adb"});
  EXPECT_EQ(fs::status(tools() / "adb").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  auto backend = get_adb(state);
  ASSERT_TRUE(backend);
  // adb's server was started once during the setup.
  EXPECT_FALSE(tv.argv_log().empty());
  EXPECT_EQ(server->requests().size(), before + 1);

  // Answered at once from the installed backend, even with adb gone from disk.
  fs::remove(tools() / "adb");
  EXPECT_TRUE(ensure(source("nothing-here.zip", digest)));
  EXPECT_EQ(*get_adb(state), *backend);
  EXPECT_EQ(server->requests().size(), before + 1);
}

TEST_F(EnsureAdb, TheUnpackedAdbIsUsedAtTheNextStartWithoutAFetch) {
  if (!runner_built()) GTEST_SKIP() << "the adb runner is not part of this build yet";
  test::FakeTv tv;
  auto digest = archive_for(tv, "tools-reused.zip");
  ASSERT_TRUE(ensure(source("tools-reused.zip", digest)));
  auto before = server->requests().size();
  tv.clear_log();

  AppState next_start;
  auto f = asio::co_spawn(runtime(), ensure_adb_ready(next_start, tmp.path(), source("tools-reused.zip", digest)),
                          asio::use_future);
  auto r = f.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(get_adb(next_start));
  EXPECT_EQ(server->requests().size(), before);
  EXPECT_FALSE(tv.argv_log().empty());  // the unpacked adb is the one that ran
}

// Offline, a proxy in the way or the wrong file served: an adb on PATH still serves. Without
// one the failure is the fetch's own text.
TEST_F(EnsureAdb, AFailedFetchFallsBackToTheAdbOnPath) {
  if (!runner_built()) GTEST_SKIP() << "the adb runner is not part of this build yet";
  make_zip(tmp.path() / "other.zip", {{"platform-tools/adb", adb_bytes}});
  server->serve("tools-other.zip", test::read_file(tmp.path() / "other.zip"));
  struct Case {
    std::string label;
    PlatformToolsSource source;
    std::string failure;  // the text's beginning
  };
  auto unreachable = source("x.zip", std::string(64, 'b'));
  unreachable.url = "https://127.0.0.1:1/platform-tools.zip";
  const std::vector<Case> cases = {
      {"checksum", source("tools-other.zip", test::sha256_hex("the published archive")), "checksum mismatch"},
      {"not served", source("tools-missing.zip", std::string(64, 'b')), "download failed: HTTP status client error"},
      {"unreachable", unreachable, "download failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    AppState fresh;
    auto none = asio::co_spawn(runtime(), ensure_adb_ready(fresh, tmp.path(), c.source), asio::use_future).get();
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().starts_with(c.failure)) << none.error();
    EXPECT_FALSE(none.error().contains("https://")) << none.error();
    EXPECT_EQ(get_adb(fresh).error(), "adb not ready");

    test::FakeTv on_path(bin());
    auto r = asio::co_spawn(runtime(), ensure_adb_ready(fresh, tmp.path(), c.source), asio::use_future).get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(get_adb(fresh));
    EXPECT_FALSE(on_path.argv_log().empty());  // adb's server was started with the adb on PATH
    EXPECT_FALSE(fs::exists(tools() / "adb"));
    fs::remove_all(bin());
    fs::create_directories(bin());
  }
}

TEST_F(EnsureAdb, AFailedUnpackKeepsTheArchiveForTheNextRun) {
  make_zip(tmp.path() / "broken.zip", {{"platform-tools/fastboot", "fb"}});
  auto bytes = test::read_file(tmp.path() / "broken.zip");
  fs::remove(tmp.path() / "broken.zip");
  server->serve("tools-broken.zip", bytes);
  auto digest = test::sha256_hex(bytes);
  auto before = server->requests().size();

  auto r = ensure(source("tools-broken.zip", digest));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "specified file not found in archive");
  EXPECT_EQ(files_below(tools()), std::vector<std::string>{digest + ".apk"});
  EXPECT_EQ(get_adb(state).error(), "adb not ready");

  // The proven archive is reused: no second request.
  EXPECT_FALSE(ensure(source("tools-broken.zip", digest)));
  EXPECT_EQ(server->requests().size(), before + 1);
}

TEST_F(EnsureAdb, AWrongArchiveDigestLeavesNothing) {
  make_zip(tmp.path() / "a.zip", {{"platform-tools/adb", adb_bytes}});
  server->serve("tools-wrong.zip", test::read_file(tmp.path() / "a.zip"));
  auto r = ensure(source("tools-wrong.zip", test::sha256_hex("published digest of another archive")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "checksum mismatch");
  EXPECT_TRUE(files_below(tools()).empty());
  EXPECT_EQ(get_adb(state).error(), "adb not ready");
}

TEST_F(EnsureAdb, OverlappingCallsShareOneSetup) {
  make_zip(tmp.path() / "b.zip", {{"platform-tools/fastboot", "fb"}});
  auto bytes = test::read_file(tmp.path() / "b.zip");
  server->serve("tools-shared.zip", bytes);
  auto s = source("tools-shared.zip", test::sha256_hex(bytes));
  auto before = server->requests().size();
  std::vector<std::future<std::expected<void, std::string>>> calls;
  for (int i = 0; i < 4; ++i)
    calls.push_back(asio::co_spawn(runtime(), ensure_adb_ready(state, tmp.path(), s), asio::use_future));
  for (auto& c : calls) {
    auto r = c.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "specified file not found in archive");
  }
  // However the calls overlapped, the archive was fetched once.
  EXPECT_EQ(server->requests().size(), before + 1);
}

TEST_F(EnsureAdb, InstalledBackendOrPoisonedStateAnswersAtOnce) {
  // Nothing would be found: no archive configured, no adb on this PATH.
  PlatformToolsSource none;
  auto missing = ensure(none);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("adb not found"), std::string::npos);

  ASSERT_TRUE(install_adb(state, std::make_shared<test::NullBackend>()));
  auto r = test::call(state, "ensure_adb");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());

  AppState poisoned;
  poisoned.poisoned = true;
  auto p = test::call(poisoned, "ensure_adb");
  ASSERT_FALSE(p.ok);
  EXPECT_EQ(p.error, "state poisoned");
}

TEST_F(EnsureAdb, UsesTheAdbAlreadyInPlatformTools) {
  if (!runner_built()) GTEST_SKIP() << "the adb runner is not part of this build yet";
  test::FakeTv tv(tools());
  auto r = ensure(source("not-served.zip", std::string(64, 'c')));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(get_adb(state));
}

}  // namespace
}  // namespace qelvo

namespace qelvo {
namespace {

// Whether this program runs where nothing can leave the machine: a network namespace of its own
// with no interface but loopback.
bool without_network() {
  std::ifstream dev("/proc/net/dev");
  std::string line;
  int interfaces = 0;
  for (int n = 0; std::getline(dev, line); ++n) {
    if (n < 2) continue;
    auto name = line.substr(0, line.find(':'));
    name.erase(0, name.find_first_not_of(' '));
    if (name != "lo") return false;
    ++interfaces;
  }
  return interfaces <= 1;
}

// The built-in source is tried for real, so only inside a network namespace (CTest runs this
// under `unshare -rn`): offline, the fetch fails and the adb on PATH is taken.
TEST(EnsureAdbWithoutNetwork, TheBuiltInSourceFailsAndTheAdbOnPathServes) {
  if (!without_network()) GTEST_SKIP() << "needs a network namespace with no way out (unshare -rn)";
  if (make_adb_exe("/bin/true") == nullptr) GTEST_SKIP() << "the adb runner is not part of this build yet";
  ScopedEnv no_url("QELVO_PLATFORM_TOOLS_URL", std::nullopt);
  ScopedEnv no_digest("QELVO_PLATFORM_TOOLS_SHA256", std::nullopt);
  TempDir tmp;
  fs::create_directories(tmp.path() / "bin");
  ScopedEnv path("PATH", (tmp.path() / "bin").string());

  AppState state;
  auto failed =
      asio::co_spawn(runtime(), ensure_adb_ready(state, tmp.path(), configured_platform_tools()), asio::use_future)
          .get();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("download failed: ")) << failed.error();
  EXPECT_FALSE(failed.error().contains("https://")) << failed.error();

  test::FakeTv on_path(tmp.path() / "bin");
  auto r = asio::co_spawn(runtime(), ensure_adb_ready(state, tmp.path(), configured_platform_tools()), asio::use_future)
               .get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(get_adb(state));
}

}  // namespace
}  // namespace qelvo
