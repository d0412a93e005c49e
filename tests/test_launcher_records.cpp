// The launcher records file: its exact form, forgiving reads, safe writes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "provision/launcher_records.hpp"
#include "support/temp_home.hpp"

namespace qelvo {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class Records : public ::testing::Test {
 protected:
  test::TempHome home;
  fs::path path = *launcher_records_path();
};

TEST_F(Records, LiveInTheRoamingFolder) {
  EXPECT_EQ(path, home.path() / "config" / "dev.korumex.qelvoinstaller" / "launcher-records.json");
}

TEST_F(Records, WrittenFormatIsExact) {
  EXPECT_EQ(launcher_records_text({}), "{}");
  LauncherRecordStore two{{"SVL55A0001", {"com.google.android.tvlauncher/.MainActivity", 1766300000}},
                          {"TV0002", {"com.android.tv.launcher/.Home", 0}}};
  EXPECT_EQ(launcher_records_text(two),
            "{\n"
            "  \"SVL55A0001\": {\n"
            "    \"previous\": \"com.google.android.tvlauncher/.MainActivity\",\n"
            "    \"recorded_at\": 1766300000\n"
            "  },\n"
            "  \"TV0002\": {\n"
            "    \"previous\": \"com.android.tv.launcher/.Home\",\n"
            "    \"recorded_at\": 0\n"
            "  }\n"
            "}");
  ASSERT_TRUE(save_launcher_records(path, two));
  EXPECT_EQ(read_text(path), launcher_records_text(two));
  EXPECT_EQ(load_launcher_records(path), two);
}

TEST_F(Records, DamagedOrOddFilesReadAsEmpty) {
  struct Case {
    const char* text;
    std::size_t records;
  } cases[] = {
      {"[]", 0},
      {"", 0},
      {"{\"A\": {\"previous\": \"a.b/.C\", \"recorded_at\": 1", 0},  // cut off
      {"{\"A\": {\"previous\": \"a.b/.C\"}}", 0},                    // no recorded_at
      {"{\"A\": {\"previous\": \"a.b/.C\", \"recorded_at\": -1}}", 0},
      {"{\"A\": {\"previous\": \"a.b/.C\", \"recorded_at\": 1.5}}", 0},
      {"{\"A\": {\"previous\": \"a.b/.C\", \"recorded_at\": 1}, \"B\": 7}", 0},
      {"{\"A\": {\"previous\": \"a.b/.C\", \"recorded_at\": 1}} x", 0},
      {"{\"A\": {\"previous\": \"\xff\", \"recorded_at\": 1}}", 0},
      {"{\"A\": {\"previous\": \"a.b/.C\", \"recorded_at\": 1, \"note\": [1]}}  \n", 1},
      {"{\"A\": {\"previous\": \"x.y/.Old\", \"recorded_at\": 1}, \"A\": {\"previous\": \"a.b/.C\", \"recorded_at\": "
       "2}}",
       1},
  };
  for (const auto& c : cases) {
    write_text(path, c.text);
    auto loaded = load_launcher_records(path);
    EXPECT_EQ(loaded.size(), c.records) << c.text;
  }
  // The later of two members of one key wins.
  EXPECT_EQ(load_launcher_records(path).at("A"), (LauncherRecord{"a.b/.C", 2}));
  EXPECT_TRUE(load_launcher_records(home.path() / "nothing-here.json").empty());
}

TEST_F(Records, FirstStoreCreatesTheFileAndLeavesNoTemporaryFile) {
  EXPECT_FALSE(find_launcher_record(path, "TV1"));
  auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(store_launcher_record(path, "TV1", "com.google.android.tvlauncher/.MainActivity"));
  auto found = find_launcher_record(path, "TV1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->previous, "com.google.android.tvlauncher/.MainActivity");
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
  EXPECT_GE(found->recorded_at, static_cast<std::uint64_t>(secs));
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    EXPECT_EQ(entry.path().filename(), "launcher-records.json");
  }
  // A second store for the key replaces its record.
  ASSERT_TRUE(store_launcher_record(path, "TV1", "com.android.tv.launcher/.Home"));
  EXPECT_EQ(find_launcher_record(path, "TV1")->previous, "com.android.tv.launcher/.Home");
}

TEST_F(Records, RemovingAnAbsentKeyWritesNothing) {
  ASSERT_TRUE(store_launcher_record(path, "TV1", "a.b/.C"));
  auto bytes = read_text(path);
  const auto mtime = fs::last_write_time(path) - std::chrono::hours(1);
  fs::last_write_time(path, mtime);
  ASSERT_TRUE(remove_launcher_record(path, "TV2"));
  EXPECT_EQ(read_text(path), bytes);
  EXPECT_EQ(fs::last_write_time(path), mtime);
  ASSERT_TRUE(remove_launcher_record(path, "TV1"));
  EXPECT_EQ(read_text(path), "{}");
}

TEST_F(Records, AnUnreadableFileIsKeptBesideTheNewOne) {
  const std::string damaged = "{\"OLD\": {\"previous\": \"a.b/.C\", \"recorded_at\": 12";
  write_text(path, damaged);
  EXPECT_FALSE(find_launcher_record(path, "OLD"));
  EXPECT_FALSE(fs::exists(damaged_records_path(path)));  // reading alone changes nothing
  ASSERT_TRUE(store_launcher_record(path, "NEW", "x.y/.Home"));
  EXPECT_EQ(read_text(damaged_records_path(path)), damaged);
  EXPECT_EQ(load_launcher_records(path), (LauncherRecordStore{{"NEW", *find_launcher_record(path, "NEW")}}));
}

TEST_F(Records, AFailedSaveLeavesTheFileUntouched) {
  ASSERT_TRUE(store_launcher_record(path, "TV1", "a.b/.C"));
  auto bytes = read_text(path);
  // A records path below a plain file: its folder cannot be created.
  auto blocked = path.parent_path() / "plain-file" / "launcher-records.json";
  write_text(path.parent_path() / "plain-file", "x");
  auto saved = save_launcher_records(blocked, {});
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  EXPECT_EQ(read_text(path), bytes);
}

TEST_F(Records, ConcurrentStoresAllLand) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([this, i] {
      for (int j = 0; j < 5; ++j) {
        ASSERT_TRUE(store_launcher_record(path, "TV" + std::to_string(i * 10 + j), "a.b/.C"));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(load_launcher_records(path).size(), static_cast<std::size_t>(kThreads * 5));
}

}  // namespace
}  // namespace qelvo
