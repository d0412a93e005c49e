// The adb process runner: real child processes (the simulated TV's adb and /bin/sh).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "device/adb_exe/runner.hpp"
#include "support/fake_tv.hpp"
#include "support/memory.hpp"

using namespace qelvo;
using namespace std::chrono_literals;
using qelvo::test::FakeTv;

namespace {

std::string bytes_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The live processes (zombies do not count) whose process group is `pgid`, or only `pid` itself.
bool any_alive(std::optional<pid_t> pgid, std::optional<pid_t> pid) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    if (pid && name != std::to_string(*pid)) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (state == 'Z' || state == 'X') continue;
    if (pgid && pgrp != *pgid) continue;
    return true;
  }
  return false;
}

// Waits a little for a killed process to finish dying.
bool eventually_none(std::optional<pid_t> pgid, std::optional<pid_t> pid) {
  for (int i = 0; i < 100; ++i) {
    if (!any_alive(pgid, pid)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}
bool gone(pid_t pid) { return eventually_none(std::nullopt, pid); }
bool group_gone(pid_t pgid) { return eventually_none(pgid, std::nullopt); }

AdbResult<ProcessOutput> sh(const std::string& script, const RunOptions& opts = {}) {
  return run_process("/bin/sh", {"-c", script}, 30s, "adb", opts);
}

}  // namespace

TEST(AdbRunner, JoinsStdoutThenStderrWithoutSeparatorAndIgnoresExitCode) {
  FakeTv tv;
  tv.add_response({{"argv", "shell both"}, {"stdout", "out line\n"}, {"stderr", "err line\n"}, {"exit", 3}});
  tv.add_tv("TV1");
  auto raw = run_process(tv.adb_path(), {"-s", "TV1", "shell", "both"}, 30s, "adb");
  ASSERT_TRUE(raw.has_value()) << adb_error_message(raw.error());
  EXPECT_EQ(bytes_text(raw->stdout_bytes), "out line\n");
  EXPECT_EQ(bytes_text(raw->stderr_bytes), "err line\n");
  EXPECT_EQ(raw->exit_code, 3u);

  auto text = run_adb(tv.adb_path(), {"-s", "TV1", "shell", "both"}, 30s, "adb");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "out line\nerr line\n");
  EXPECT_EQ(tv.argv_log().back(), (std::vector<std::string>{"-s", "TV1", "shell", "both"}));
}

TEST(AdbRunner, ArgumentsReachTheChildUnchangedAndNeverThroughAShell) {
  auto out = run_process("/bin/echo", {"a b", "$(id)", "'q'", ";", ""}, 30s, "adb");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(bytes_text(out->stdout_bytes), "a b $(id) 'q' ; \n");
}

TEST(AdbRunner, InvalidUtf8BecomesReplacementCharacter) {
  FakeTv tv;
  tv.add_response({{"argv", "devices"}, {"stdout_b64", "b2vvaw=="}, {"stderr_b64", "/w=="}});  // "ok\xefk", "\xff"
  auto text = run_adb(tv.adb_path(), {"devices"}, 30s, "adb");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "ok\xEF\xBF\xBDk\xEF\xBF\xBD");
}

TEST(AdbRunner, KillsAtTheDeadlineAndNamesLabelAndNominalSeconds) {
  FakeTv tv;
  tv.edit([](Json& s) { s["adb"]["delay"] = 30; });
  RunOptions opts;
  opts.kill_after = 300ms;
  auto r = run_adb(tv.adb_path(), {"devices", "-l"}, 30s, "adb", opts);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(adb_error_message(r.error()), "timeout: adb (30 s)");
  // The child itself is gone (killed and reaped), not left running.
  ASSERT_EQ(tv.log().size(), 1u);
  EXPECT_NE(::kill(tv.log()[0]["pid"].get<int>(), 0), 0);
}

TEST(AdbRunner, PipesHeldByAGrandchildAreDrainedBrieflyAndItsGroupEnded) {
  RunOptions opts;
  opts.pipe_grace = 200ms;
  auto out = sh("sleep 30 & echo $!; echo err >&2; exit 4", opts);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->exit_code, 4u);
  // What the child wrote before it ended is kept, though the sleeping grandchild holds both pipes.
  auto text = bytes_text(out->stdout_bytes);
  EXPECT_EQ(bytes_text(out->stderr_bytes), "err\n");
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(gone(std::stoi(text))) << "the grandchild outlived the run";

  auto closed = sh("sleep 30 >/dev/null 2>&1 & echo $!", opts);
  ASSERT_TRUE(closed.has_value());
  EXPECT_TRUE(gone(std::stoi(bytes_text(closed->stdout_bytes))));
}

// adb ends but a process it started keeps its pipes: every answer still arrives, and nothing the
// runs started is left once they are over.
TEST(AdbRunner, AdbWhoseChildHoldsThePipesStillAnswersAndLeavesNothingBehind) {
  FakeTv tv;
  tv.add_tv("TV1");
  tv.edit([](Json& s) { s["adb"]["pipe_holder"] = 60; });
  auto info = tv.backend()->read_device_info("TV1");
  ASSERT_TRUE(info.has_value()) << adb_error_message(info.error());
  EXPECT_EQ(info->model, "Hotel TV 55");
  EXPECT_EQ(info->manufacturer, "Sunvale");
  EXPECT_EQ(info->android_version, "11");
  EXPECT_EQ(info->sdk, 30u);

  int runs = 0, holders = 0;
  for (const auto& r : tv.log()) {
    if (r.contains("argv")) {
      ++runs;
      EXPECT_TRUE(group_gone(r["pid"].get<int>())) << "a process of run " << r["pid"] << " is still running";
    }
    if (r.contains("holder")) {
      ++holders;
      EXPECT_TRUE(gone(r["holder"].get<int>()));
    }
  }
  EXPECT_EQ(runs, 5);
  EXPECT_EQ(holders, 5);
}

TEST(AdbRunner, StandardInputIsTheNullDeviceOrTheGivenText) {
  auto none = sh("cat; echo end");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(bytes_text(none->stdout_bytes), "end\n");

  RunOptions opts;
  opts.stdin_data = "482913\n";
  auto fed = sh("read code; echo got:$code", opts);
  ASSERT_TRUE(fed.has_value());
  EXPECT_EQ(bytes_text(fed->stdout_bytes), "got:482913\n");

  // A child that ends without reading is not a failure of the write.
  opts.stdin_data = std::string(1 << 20, 'x');
  auto ignored = sh("exit 0", opts);
  ASSERT_TRUE(ignored.has_value());
}

TEST(AdbRunner, ChildrenHoldNoDescriptorsOfOtherRuns) {
  FakeTv tv;
  tv.edit([](Json& s) { s["adb"]["delay"] = 1; });
  auto slow = std::async(std::launch::async, [&] { return run_adb(tv.adb_path(), {"devices"}, 30s, "adb"); });
  std::this_thread::sleep_for(200ms);
  auto out = sh("ls /proc/self/fd");
  ASSERT_TRUE(out.has_value());
  // 0, 1, 2 and the descriptor ls opens for the listing itself.
  auto text = bytes_text(out->stdout_bytes);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
  ASSERT_TRUE(slow.get().has_value());
}

TEST(AdbRunner, ParallelRunsDoNotWaitForALongOne) {
  FakeTv tv;
  tv.add_tv("TV1");
  tv.add_response({{"shell", "slow"}, {"delay", 2}, {"stdout", "slow\n"}});
  std::atomic<int> finished{0};
  int finished_before_long = -1;
  auto long_run = std::async(std::launch::async, [&] {
    auto r = run_adb(tv.adb_path(), {"-s", "TV1", "shell", "slow"}, 30s, "adb");
    finished_before_long = finished.load();
    return r;
  });
  std::vector<std::future<AdbResult<std::string>>> short_runs;
  for (int i = 0; i < 7; ++i)
    short_runs.push_back(std::async(std::launch::async, [&] {
      auto r = run_adb(tv.adb_path(), {"-s", "TV1", "shell", "echo quick"}, 30s, "adb");
      ++finished;
      return r;
    }));
  for (auto& f : short_runs) {
    auto r = f.get();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, "quick\n");
  }
  EXPECT_EQ(*long_run.get(), "slow\n");
  EXPECT_EQ(finished_before_long, 7);
}

// A hostile TV answering without end: the child is killed once a stream passes the limit, the
// run fails with the size error and only about the limit is ever held.
TEST(AdbRunner, OutputPastTheLimitKillsTheChildAndKeepsMemoryFlat) {
  if (const char* why = test::memory_budget_skip_reason()) GTEST_SKIP() << why;
  FakeTv tv;
  tv.add_tv("TV1");
  tv.add_response({{"shell", "cat /dev/zero"}, {"flood", {{"text", "0123456789abcdef"}, {"bytes", 512ull << 20}}}});
  auto backend = tv.backend();
  test::reset_peak_resident();
  const auto before = test::resident_bytes();
  auto out = backend->shell_with_timeout("TV1", "cat /dev/zero", 30s);
  const auto peak = test::peak_resident_bytes();
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), AdbError::io("output too large"));
  EXPECT_EQ(adb_error_message(out.error()), "io: output too large");
  EXPECT_LT(peak - before, kDefaultOutputLimit + (32ull << 20)) << "peak grew by " << (peak - before);

  auto records = tv.log();
  ASSERT_FALSE(records.empty());
  const auto pid = static_cast<pid_t>(records.back()["pid"].get<int>());
  EXPECT_NE(::kill(pid, 0), 0) << "the flooding child is still there";

  // A small limit applies to either stream; output under the limit is whole.
  RunOptions small;
  small.output_limit = 1000;
  auto err_flood = sh("head -c 5000 /dev/zero >&2", small);
  ASSERT_FALSE(err_flood.has_value());
  EXPECT_EQ(err_flood.error(), AdbError::io("output too large"));
  auto fits = sh("head -c 1000 /dev/zero; head -c 1000 /dev/zero >&2", small);
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->stdout_bytes.size(), 1000u);
  EXPECT_EQ(fits->stderr_bytes.size(), 1000u);
}

// Each invalid byte becomes a three-byte replacement character, so a TV writing such bytes under
// the byte limit would still hand on a text three times as large: the text is bounded too.
TEST(AdbRunner, InvalidBytesNeverGrowIntoATextPastTheLimit) {
  FakeTv tv;
  tv.add_tv("TV1");
  const std::uint64_t each = kDefaultOutputLimit - (1u << 20);  // under the limit on both streams
  tv.add_response({{"shell", "getprop.*"}, {"flood", {{"text_b64", "/w=="}, {"bytes", each}, {"stream", "both"}}}});
  auto backend = tv.backend();
  test::reset_peak_resident();
  const auto before = test::resident_bytes();
  auto info = backend->read_device_info("TV1");
  const auto peak = test::peak_resident_bytes();
  ASSERT_FALSE(info.has_value()) << "answered a model of " << info->model.size() << " bytes";
  EXPECT_EQ(adb_error_message(info.error()), "io: output too large");
  if (const char* why = test::memory_budget_skip_reason())
    std::cout << "memory budget not checked: " << why << "\n";
  else
    EXPECT_LT(peak - before, kDefaultOutputLimit + (32ull << 20)) << "peak grew by " << (peak - before);

  struct Case {
    std::string script;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"head -c 333 /dev/zero | tr '\\0' '\\377'", true},   // 999 bytes of text
      {"head -c 334 /dev/zero | tr '\\0' '\\377'", false},  // 1002
      {"head -c 200 /dev/zero | tr '\\0' '\\377'; head -c 200 /dev/zero | tr '\\0' '\\377' >&2", false},
      {"head -c 1000 /dev/zero", true},
  };
  RunOptions small;
  small.output_limit = 1000;
  for (const auto& c : cases) {
    auto text = run_adb("/bin/sh", {"-c", c.script}, 30s, "adb", small);
    if (c.fits) {
      ASSERT_TRUE(text.has_value()) << c.script;
      EXPECT_LE(text->size(), 1000u);
    } else {
      ASSERT_FALSE(text.has_value()) << c.script;
      EXPECT_EQ(text.error(), AdbError::io("output too large")) << c.script;
    }
  }
}

TEST(AdbRunner, MissingProgramIsAdbMissingWithTheSystemText) {
  auto r = run_adb("/nonexistent/platform-tools/adb", {"devices"}, 30s, "adb");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, AdbError::Kind::AdbMissing);
  EXPECT_EQ(adb_error_message(r.error()), "adb is not available: No such file or directory");
}

TEST(AdbRunner, ClassificationTable) {
  using K = AdbError::Kind;
  struct Case {
    std::string text;
    std::optional<K> error;  // none: the text comes back unchanged
  };
  const std::vector<Case> cases = {
      {"error: device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\n", K::Unauthorized},
      {"error: device offline\n", K::Offline},
      {"error: device 'bogus' not found\n", K::DeviceNotFound},
      {"error: device unauthorized and offline", K::Unauthorized},  // rule 1 first
      {"  error: device 'x' not found", std::nullopt},              // must begin with error:
      {"cat: /x: No such file or directory\nnot found\n", std::nullopt},
      {"my app error: user unauthorized", K::Unauthorized},  // anywhere in the text
      {"unauthorized\n", std::nullopt},
      {"error: no devices/emulators found\n", std::nullopt},
      {"  Success \n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = classify_adb_output(c.text);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().kind, *c.error) << c.text;
    } else {
      ASSERT_TRUE(r.has_value()) << c.text;
      EXPECT_EQ(*r, c.text);
    }
  }
  EXPECT_EQ(adb_error_message(classify_adb_output("error: device 'q' not found").error()), "device  not found");
}
