// Self-update commands: removing the self-update folder, and the two
// commands that this platform does not support.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fmt/format.h>
#include <filesystem>
#include <fstream>

#include "support/dispatch.hpp"
#include "support/temp_home.hpp"

namespace qelvo {
namespace {
namespace fs = std::filesystem;

// Runs the self-update commands inside a temporary home and checks the folder they work on from
// outside. Cleanup is tried on a missing folder, a full one with read-only parts and links, and a
// path taken by a file. Download and install are expected to read all their arguments and then
// refuse, leaving no folder and no event. The folder path is derived from root_, so temp_ has to
// be declared before it.
class SelfUpdate : public testing::Test {
 protected:
  Reply call(const std::string& name, const Json& args = Json::object()) {
    AppState state;
    return test::call(state, name, args);
  }
  fs::path dir() const { return root_ / "data" / "dev.korumex.qelvoinstaller" / "self-update"; }
  test::TempHome temp_;
  const fs::path root_ = temp_.path();
};

TEST_F(SelfUpdate, CleanupRemovesEverything) {
  // Nothing to remove counts as success, so cleanup can run without checking first.
  auto none = call("self_update_cleanup");
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(none.value, nullptr);

  fs::create_directories(dir() / "a" / "b");
  std::ofstream(dir() / "app.apk") << "x";
  std::ofstream(dir() / "a" / "b" / "part") << "y";
  fs::permissions(dir() / "app.apk", fs::perms::owner_read, fs::perm_options::replace);
  fs::permissions(dir() / "a" / "b" / "part", fs::perms::owner_read, fs::perm_options::replace);
  // Deleting a file needs write permission on its folder, so part cannot go until cleanup makes b
  // writable again. This comes after part is written, since a read-only folder would refuse the
  // new file. Root is not held back by these modes.
  fs::permissions(dir() / "a" / "b", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  // Links inside go themselves; what they point at stays.
  fs::create_directories(root_ / "outside");
  std::ofstream(root_ / "outside" / "keep") << "keep";
  fs::create_directory_symlink(root_ / "outside", dir() / "link");
  fs::create_symlink(root_ / "outside" / "keep", dir() / "a" / "file-link");

  auto r = call("self_update_cleanup");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, nullptr);
  // symlink_status does not follow links, so even a dangling link left at this path would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir())));
  EXPECT_TRUE(fs::exists(root_ / "outside" / "keep"));
  EXPECT_TRUE(call("self_update_cleanup").ok);
}

TEST_F(SelfUpdate, CleanupFailures) {
  // Only the parent is made, which leaves the folder's own path free for a plain file.
  fs::create_directories(dir().parent_path());
  std::ofstream(dir()) << "not a folder";
  EXPECT_EQ(call("self_update_cleanup").error, "io");
  EXPECT_TRUE(fs::is_regular_file(dir()));

  unsetenv("XDG_DATA_HOME");
  // Both must go: by the XDG rules the data folder falls back to a path under HOME when
  // XDG_DATA_HOME is unset.
  unsetenv("HOME");
  EXPECT_EQ(call("self_update_cleanup").error, "io");
  // The same command answers "unsupported" when the folder can be worked out, so that lookup comes
  // before the refusal.
  EXPECT_EQ(call("self_update_install", {{"sha256", "ab"}, {"sizeBytes", 1}}).error, "io");
}

TEST_F(SelfUpdate, UnsupportedAfterReadingArguments) {
  test::EventRecorder events;
  EXPECT_EQ(
      call("self_update_download", {{"url", "https://example.invalid/a"}, {"sha256", ""}, {"sizeBytes", 0}}).error,
      "unsupported");
  // 2^64 - 1, the largest size accepted; the next number up is among the refused ones in
  // ArgumentErrors.
  auto max = Json::parse(R"({"url":"u","sha256":"s","sizeBytes":18446744073709551615})");
  EXPECT_EQ(call("self_update_download", max).error, "unsupported");
  EXPECT_EQ(call("self_update_install", {{"sha256", "s"}, {"sizeBytes", 42}}).error, "unsupported");
  EXPECT_TRUE(events.events().empty());
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(SelfUpdate, ArgumentErrors) {
  const std::string prefix = "invalid args `sizeBytes` for command `";
  // 1e3 is refused although its value is whole, because JSON parsing makes it a floating-point
  // number.
  for (const char* size : {"-1", "1.5", "1e3", "18446744073709551616", "\"5\"", "null", "true"}) {
    for (const char* command : {"self_update_download", "self_update_install"}) {
      // Doubled braces are fmt's escape for literal ones. The size goes in as raw JSON, so "5"
      // with its quotes arrives as a string.
      auto args = Json::parse(fmt::format(R"({{"url":"u","sha256":"s","sizeBytes":{}}})", size));
      auto r = call(command, args);
      EXPECT_FALSE(r.ok);
      EXPECT_TRUE(r.error.starts_with(prefix + command + "`: ")) << command << " " << size << ": " << r.error;
    }
  }
  // The first argument that cannot be read is named, in the declared order.
  EXPECT_TRUE(call("self_update_download", {{"sizeBytes", -1}})
                  .error.starts_with("invalid args `url` for command `self_update_download`"));
  // The extra url is no error for install; the first argument it misses is sha256.
  EXPECT_TRUE(call("self_update_install", {{"url", "u"}})
                  .error.starts_with("invalid args `sha256` for command `self_update_install`"));
  EXPECT_TRUE(call("self_update_install", {{"sha256", "s"}})
                  .error.starts_with("invalid args `sizeBytes` for command `self_update_install`"));
}

}  // namespace
}  // namespace qelvo
