// Getting adb: unpacking the platform-tools archive and ensure_adb.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <functional>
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

// Tests fill this by position, so the order of the fields matters. The short form {name, content}
// gives a deflated entry with default attributes.
struct Entry {
  std::string name;
  std::string content;
  bool deflate = true;
  std::uint32_t attributes = 0;  // recorded as `system` writes them; 0: libzip's default (a file)
  zip_uint8_t system = ZIP_OPSYS_UNIX;
};

// The attributes of a Unix entry of this file type.
constexpr std::uint32_t unix_type(mode_t type) { return static_cast<std::uint32_t>(type | 0755) << 16; }

// A ZIP archive made with libzip.
void make_zip(const fs::path& path, const std::vector<Entry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // An ASSERT macro returns from this helper only. The calling test runs on, with the failure
  // recorded.
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    // The final 0 tells libzip not to take ownership of the buffer. It reads the bytes only when
    // the archive is closed, so the entries must stay alive and unchanged until zip_close.
    zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
    zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(i, 0);
    auto index = static_cast<zip_uint64_t>(i);
    zip_set_file_compression(z, index, e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    if (e.attributes != 0) {
      // The attributes are read according to the system recorded with them: a Unix mode sits in
      // the upper 16 bits, while DOS flags sit in the low byte.
      ASSERT_EQ(zip_file_set_external_attributes(z, index, 0, e.system, e.attributes), 0);
    }
  }
  // The archive is actually written here; up to this point the entries are only registered.
  ASSERT_EQ(zip_close(z), 0);
}

// ZIP stores numbers with the lowest byte first. The value 0x04034b50 in 4 bytes becomes 50 4b 03
// 04, and bits above the requested width are dropped.
void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// An archive of one deflated entry, "platform-tools/adb", holding `real` zero bytes (a multiple
// of 1 MiB) while its headers declare `declared` bytes. Cheap for any size: the compressed form of
// 1 MiB of zeros, ended by a full flush, is repeated, and a final empty block closes the stream.
void make_zeros_zip(const fs::path& path, std::uint64_t real, std::uint64_t declared) {
  constexpr std::size_t kMiB = 1 << 20;
  const std::string zeros(kMiB, '\0');
  z_stream z{};
  // Negative window bits make zlib emit a raw deflate stream. ZIP entries hold just that, without
  // zlib's own header and checksum.
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // 16 KiB is ample for 1 MiB of zeros, and the check that no input is left would show if it were
  // not.
  std::string block(kMiB / 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = kMiB;
  z.next_out = reinterpret_cast<Bytef*>(block.data());
  z.avail_out = static_cast<uInt>(block.size());
  // A full flush ends on a byte border and forgets the history. The piece therefore refers to
  // nothing before it, and copies of it can be joined end to end into one valid stream.
  ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  ASSERT_EQ(z.avail_in, 0u);
  block.resize(block.size() - z.avail_out);
  deflateEnd(&z);

  const std::string name = "platform-tools/adb";
  const std::uint64_t blocks = real / kMiB;
  // The 2 extra bytes are the closing block written after the repeated ones.
  const std::uint64_t packed = blocks * block.size() + 2;
  const uLong block_crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kMiB);
  uLong crc = crc32(0, nullptr, 0);
  // Combines the checksums from the block's CRC and length alone, so 4 GiB takes 4096 short steps
  // instead of a pass over the data. The CRC is right for the real content, so it gives the reader
  // no cause to reject the entry.
  for (std::uint64_t i = 0; i < blocks; ++i) crc = crc32_combine(crc, block_crc, kMiB);

  // Sizes in the ZIP64 extra field, marked as such in the header.
  std::string extra;
  // The field has id 1 and 16 bytes of data: the unpacked size first, then the packed size. Only
  // the first of them can be untrue, since it holds `declared`.
  put_le(extra, 0x0001, 2);
  put_le(extra, 16, 2);
  put_le(extra, declared, 8);
  put_le(extra, packed, 8);
  // The local and the central header share this run of fields, from the version needed to the
  // length of the extra field. Writing both through one function keeps them equal.
  auto header_tail = [&](std::string& h) {
    put_le(h, 45, 2);  // version needed: ZIP64
    put_le(h, 0, 2);   // flags
    put_le(h, 8, 2);   // deflate
    put_le(h, 0, 2);   // time
    put_le(h, 0x21, 2);
    put_le(h, crc, 4);
    // All bits set in both 32-bit size fields sends the reader to the ZIP64 field for the sizes.
    put_le(h, 0xffffffff, 4);
    put_le(h, 0xffffffff, 4);
    put_le(h, name.size(), 2);
    put_le(h, extra.size(), 2);
  };
  std::string local;
  put_le(local, 0x04034b50, 4);
  header_tail(local);
  local += name + extra;

  std::string central;
  put_le(central, 0x02014b50, 4);
  // The upper byte names Unix as the creating system, so that the mode in the external attributes
  // below is taken as a Unix file type.
  put_le(central, (3 << 8) | 45, 2);  // made on Unix
  header_tail(central);
  put_le(central, 0, 2);  // comment
  put_le(central, 0, 2);  // disk
  put_le(central, 0, 2);  // internal attributes
  put_le(central, unix_type(S_IFREG), 4);
  put_le(central, 0, 4);  // the local header's offset
  central += name + extra;

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << local;
  for (std::uint64_t i = 0; i < blocks; ++i) out << block;
  // An empty final block with fixed codes: 3 header bits and a 7-bit end mark, padded to 2 bytes.
  // The explicit length is needed because the second byte is zero and would otherwise end the
  // string.
  out << std::string("\x03\x00", 2);
  std::string end;
  put_le(end, 0x06054b50, 4);
  put_le(end, 0, 4);
  put_le(end, 1, 2);
  put_le(end, 1, 2);
  put_le(end, central.size(), 4);
  // The central directory starts right after the local header and the packed data. This offset
  // fits 32 bits because the packed form stays small even when the content is 4 GiB.
  put_le(end, local.size() + packed, 4);
  put_le(end, 0, 2);
  out << central << end;
  ASSERT_TRUE(out.good());
}

// Bytes this process has written so far, by every means.
std::uint64_t bytes_written() {
  // The kernel lists one "name: value" pair per line. The wchar counter covers what the process
  // passed to write calls, whether or not it has reached the disk.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

// Flips one byte of a stored entry's data, leaving its recorded CRC-32 as it was.
void flip_byte(const fs::path& path, const std::string& marker) {
  std::string bytes = test::read_file(path);
  // Finding the marker depends on the entry being stored; deflated content would not hold the text
  // literally.
  auto at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  // Changes the letter case, so 'M' (0x4d) becomes 'm' (0x6d). The length stays the same, and
  // every offset in the archive remains valid.
  bytes[at] ^= 0x20;
  test::write_file(path, bytes);
}

// Lists folders as well as files, relative to the root. Sorting is needed because directory
// iteration has no defined order. Links to folders are listed but not entered.
std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// A temporary folder holding an empty platform-tools folder and, beside it, where the archive goes.
struct UnpackSite {
  UnpackSite() { fs::create_directories(folder); }
  std::vector<std::string> left() const { return files_below(tmp.path()); }
  // Must stay the first data member: the two paths below are built from it, and the constructor
  // body then creates the folder.
  TempDir tmp;
  fs::path archive = tmp.path() / "tools.apk";
  fs::path folder = tmp.path() / "platform-tools";
};

// A script that runs, yet does not answer as adb does. It will do where only unpacking is tested,
// and later serves as a program that has to be rejected.
const std::string adb_bytes = "#!/bin/sh\necho not really adb\n";

TEST(UnpackPlatformTools, WritesOnlyTheAdbEntryRunnableAndDeletesTheArchive) {
  for (bool deflate : {true, false}) {
    TempDir tmp;
    auto archive = tmp.path() / "tools.apk";
    auto folder = tmp.path() / "platform-tools";
    fs::create_directories(folder);
    // An adb left from before must be replaced, so its presence may not stop the unpacking.
    test::write_file(folder / "adb", "an older adb");
    make_zip(archive, {{"platform-tools/fastboot", "fb", deflate},
                       {"platform-tools/adb", adb_bytes, deflate},
                       {"platform-tools/AdbWinApi.dll", "dll", deflate}});
    auto r = extract_platform_tools(archive, folder);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, folder / "adb");
    EXPECT_EQ(test::read_file(folder / "adb"), adb_bytes);
    EXPECT_EQ(fs::status(folder / "adb").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // The other two entries were not written, and the archive is gone after success.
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
  // The entry is looked up by its exact name: no folding of letter case, no resolving of "..", no
  // match on the end of a longer path. The later rows have the right name but the wrong type,
  // taken from the Unix mode or, for the Windows row, from the DOS attributes.
  const Case cases[] = {
      {"missing entry", {{"platform-tools/fastboot", "fb"}}, false, "specified file not found in archive"},
      {"other letter case", {{"Platform-Tools/adb", adb_bytes}}, false, "specified file not found in archive"},
      {"traversal-looking names",
       {{"../adb", adb_bytes}, {"platform-tools/../adb", adb_bytes}, {"x/platform-tools/adb", adb_bytes}},
       false,
       "specified file not found in archive"},
      {"flipped byte", {{"platform-tools/adb", "MARKER" + adb_bytes, false}}, true, "Invalid checksum"},
      {"symbolic link",
       {{"platform-tools/adb", "../../outside", true, unix_type(S_IFLNK)}},
       false,
       "platform-tools/adb in the archive is a symbolic link, not a file"},
      {"folder",
       {{"platform-tools/adb", "", true, unix_type(S_IFDIR)}},
       false,
       "platform-tools/adb in the archive is a folder, not a file"},
      {"folder made on Windows",
       {{"platform-tools/adb", "", true, 0x10, ZIP_OPSYS_DOS}},
       false,
       "platform-tools/adb in the archive is a folder, not a file"},
      {"device",
       {{"platform-tools/adb", "", true, unix_type(S_IFCHR)}},
       false,
       "platform-tools/adb in the archive is a device or other special file, not a file"},
      {"pipe",
       {{"platform-tools/adb", "", true, unix_type(S_IFIFO)}},
       false,
       "platform-tools/adb in the archive is a device or other special file, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    UnpackSite site;
    make_zip(site.archive, c.entries);
    if (c.flip) flip_byte(site.archive, "MARKER");
    auto r = extract_platform_tools(site.archive, site.folder);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.failure);
    // On failure the unpacker leaves the archive where it is. Removing it then is up to
    // ensure_adb_ready, as AFailedUnpackRemovesTheArchive shows.
    EXPECT_EQ(site.left(), (std::vector<std::string>{"platform-tools", "tools.apk"}));
  }

  TempDir tmp;
  // Fails when the archive is opened, before any entry is looked up.
  test::write_file(tmp.path() / "tools.apk", "not a zip archive at all");
  auto r = extract_platform_tools(tmp.path() / "tools.apk", tmp.path());
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_TRUE(fs::exists(tmp.path() / "tools.apk"));
  EXPECT_FALSE(fs::exists(tmp.path() / "adb"));
}

// The reader hands out every byte the compressed data holds, whatever the headers declare.
TEST(UnpackPlatformTools, AnEntryIsWrittenOnlyUpToItsDeclaredSizeAndTheCap) {
  constexpr std::uint64_t k4GiB = 4ull << 30;
  struct Case {
    std::string label;
    std::uint64_t declared;
    std::string failure;
  };
  // Two separate limits. A declared size of 4 GiB is over the cap, while 1000 bytes is well under
  // it, so in the second row the declared size is what has to stop the writing.
  const Case cases[] = {
      {"declared and really 4 GiB", k4GiB, "platform-tools/adb in the archive is larger than 64 MiB"},
      {"declared 1000 bytes, really 4 GiB", 1000,
       "platform-tools/adb in the archive holds more than its declared size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    UnpackSite site;
    make_zeros_zip(site.archive, k4GiB, c.declared);
    // 4096 copies of the packed piece stay under 8 MiB on disk, although they unpack to 4 GiB.
    EXPECT_LT(fs::file_size(site.archive), 8u << 20);

    auto before = bytes_written();
    auto r = extract_platform_tools(site.archive, site.folder);
    auto written = bytes_written() - before;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.failure);
    // The smaller limit bounds what was written in total, 1000 bytes in the second row. Writing
    // everything and deleting it afterwards would leave the same files but exceed this count.
    EXPECT_LE(written, std::min(c.declared, kMaxUnpackedEntryBytes));
    EXPECT_EQ(site.left(), (std::vector<std::string>{"platform-tools", "tools.apk"}));
  }

  // Within its declared size and the cap, the same kind of entry is unpacked whole.
  TempDir tmp;
  // 3 MiB is three whole blocks, as the helper needs a multiple of 1 MiB, and here the declared
  // size is the true one.
  make_zeros_zip(tmp.path() / "tools.apk", 3u << 20, 3u << 20);
  auto r = extract_platform_tools(tmp.path() / "tools.apk", tmp.path());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(fs::file_size(*r), 3u << 20);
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
  // The search goes on past an adb without the run bit, a relative entry and a folder named adb,
  // and takes the fourth entry.
  EXPECT_EQ(*find_adb_on_path(p("a") + ":relative:" + p("c") + ":" + p("b")), tmp.path() / "b" / "adb");
  auto none = find_adb_on_path(p("a") + ":" + p("c"));
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("adb not found"), std::string::npos);
}

// Sets an environment variable (or unsets it, with none) for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied, because the pointer from getenv may stop being valid once the
    // variable is set again.
    if (const char* old = ::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    // No old value means the variable was unset before, which is not the same as empty, so it is
    // unset again.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // A copy would restore the variable a second time, at the end of its own lifetime.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name has to outlive the object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PlatformToolsSource, TheBuildDefaultIsThePinnedLinuxRelease) {
  if (config::platform_tools_size == 0) GTEST_SKIP() << "this build was pointed at another archive";
  // Both variables override the build's values, so they are cleared to keep the developer's
  // environment out of the result.
  ScopedEnv no_url("QELVO_PLATFORM_TOOLS_URL", std::nullopt);
  ScopedEnv no_digest("QELVO_PLATFORM_TOOLS_SHA256", std::nullopt);
  auto s = configured_platform_tools();
  EXPECT_EQ(s.url, config::platform_tools_url);
  EXPECT_EQ(s.sha256, config::platform_tools_sha256);
  EXPECT_EQ(s.size, config::platform_tools_size);
  // The expected values are spelled out here too, so moving to another release means changing the
  // build configuration and this test together.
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
    // The environment gives no size for its archive, and the downloader takes 0 as unknown and
    // accepts any length.
    EXPECT_EQ(s.size, 0u);
  }
  ScopedEnv empty("QELVO_PLATFORM_TOOLS_URL", "");
  ScopedEnv digest("QELVO_PLATFORM_TOOLS_SHA256", std::string(64, 'a'));
  EXPECT_FALSE(configured_platform_tools().configured());  // adb from PATH only
}

// The HTTPS server lives for the whole suite, while each test has its own folder, state and PATH.
// The setup works in "platform-tools" below the temporary folder, and the separate "bin" folder is
// what PATH points at. A test thus decides on its own whether an adb is installed, on PATH or
// absent.
class EnsureAdb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::HttpsServer(); }
  static void TearDownTestSuite() { delete server; }
  static test::HttpsServer* server;

  // PATH is a folder of this test's own, empty unless a test puts an adb there.
  void SetUp() override { fs::create_directories(bin()); }
  fs::path bin() const { return tmp.path() / "bin"; }

  fs::path tools() const { return tmp.path() / "platform-tools"; }
  // The test CA travels inside the source's own download options, since the setup takes no others.
  PlatformToolsSource source(const std::string& name, const std::string& digest) const {
    PlatformToolsSource s{server->url("/files/" + name), digest, {}};
    s.download.ca_file = server->ca_file();
    return s;
  }
  // Runs the setup against the fixture's state and waits for it. A second call in the same test
  // therefore meets whatever the first one left in that state and on disk.
  std::expected<void, std::string> ensure(const PlatformToolsSource& s) {
    auto f = asio::co_spawn(runtime(), ensure_adb_ready(state, tmp.path(), s), asio::use_future);
    return f.get();
  }
  // An archive whose adb runs the simulated TV of `tv`.
  std::string archive_for(const test::FakeTv& tv, const std::string& name) {
    // The wrapper passes the fake TV's state file through the environment and replaces itself with
    // the fake adb, handing on all arguments unchanged. This ties every run of the unpacked adb to
    // the log of one particular fake.
    std::string wrapper = "#!/bin/sh\nQELVO_FAKE_TV_STATE='" + tv.state_path().string() + "' exec '" +
                          std::string(QELVO_TESTS_DIR) + "/fake_adb/adb' \"$@\"\n";
    auto path = tmp.path() / (name + ".zip");
    make_zip(path, {{"platform-tools/adb", wrapper}});
    auto bytes = test::read_file(path);
    // The bytes are now in memory. The archive is removed so that it does not show up in listings
    // of the temporary folder.
    fs::remove(path);
    server->serve(name, bytes);
    return test::sha256_hex(bytes);
  }
  // A null result means the runner is not in this build; tests that have to run an adb skip
  // themselves then.
  static bool runner_built() { return make_adb_exe("/bin/true") != nullptr; }

  // Declared before path_, which builds its value from it. Members are destroyed in reverse order,
  // so PATH is restored before the folder goes away.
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
  // The server has no file of this name and adb is gone from disk, so success can only come from
  // the backend already installed in the state.
  EXPECT_TRUE(ensure(source("nothing-here.zip", digest)));
  // It is the same backend as before, not a new one that was set up again.
  EXPECT_EQ(*get_adb(state), *backend);
  EXPECT_EQ(server->requests().size(), before + 1);
}

TEST_F(EnsureAdb, TheUnpackedAdbIsUsedAtTheNextStartWithoutAFetch) {
  if (!runner_built()) GTEST_SKIP() << "the adb runner is not part of this build yet";
  test::FakeTv tv;
  auto digest = archive_for(tv, "tools-reused.zip");
  ASSERT_TRUE(ensure(source("tools-reused.zip", digest)));
  auto before = server->requests().size();
  // Forgets the runs of the first setup, so what the log holds at the end comes from the second
  // one.
  tv.clear_log();

  // A new state with the same folder on disk is what a restart of the program looks like.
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
  // A well-formed archive, so in the checksum row the wrong digest is the sole reason for refusal.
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
    // A success installs a backend that answers every later call, so each row needs a state of its
    // own.
    AppState fresh;
    auto none = asio::co_spawn(runtime(), ensure_adb_ready(fresh, tmp.path(), c.source), asio::use_future).get();
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().starts_with(c.failure)) << none.error();
    EXPECT_FALSE(none.error().contains("https://")) << none.error();
    EXPECT_EQ(get_adb(fresh).error(), "adb not ready");

    // From here on PATH has a working adb. The same state is used again, which also shows that a
    // failed setup does not block the next one.
    test::FakeTv on_path(bin());
    auto r = asio::co_spawn(runtime(), ensure_adb_ready(fresh, tmp.path(), c.source), asio::use_future).get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(get_adb(fresh));
    EXPECT_FALSE(on_path.argv_log().empty());  // adb's server was started with the adb on PATH
    // The adb on PATH is used where it is and not copied into the tools folder.
    EXPECT_FALSE(fs::exists(tools() / "adb"));
    // Empties PATH again; otherwise the next row would not fail in its first half.
    fs::remove_all(bin());
    fs::create_directories(bin());
  }
}

// An archive that does not unpack would not unpack the next time either: it is not kept.
TEST_F(EnsureAdb, AFailedUnpackRemovesTheArchive) {
  make_zip(tmp.path() / "broken.zip", {{"platform-tools/fastboot", "fb"}});
  auto bytes = test::read_file(tmp.path() / "broken.zip");
  fs::remove(tmp.path() / "broken.zip");
  server->serve("tools-broken.zip", bytes);
  auto digest = test::sha256_hex(bytes);
  auto before = server->requests().size();

  auto r = ensure(source("tools-broken.zip", digest));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "specified file not found in archive");
  EXPECT_TRUE(files_below(tools()).empty());
  EXPECT_EQ(get_adb(state).error(), "adb not ready");

  EXPECT_FALSE(ensure(source("tools-broken.zip", digest)));
  // One fetch per call: the first failure removed the archive, so the second call had nothing on
  // disk to reuse.
  EXPECT_EQ(server->requests().size(), before + 2);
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
  // All four calls are started before the first result is awaited. Waiting in between would make
  // them separate setups, and after a failure each of those fetches again.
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
  // With no archive configured the setup goes straight to PATH, whose folder is empty, so the
  // error is the one of the PATH search.
  auto missing = ensure(none);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("adb not found"), std::string::npos);

  // Put into the same state whose setup has just failed: the earlier failure does not stick.
  ASSERT_TRUE(install_adb(state, std::make_shared<test::NullBackend>()));
  // Goes through the command, which is given no source here. The installed backend answers before
  // one would be needed, and success has no value to return.
  auto r = test::call(state, "ensure_adb");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());

  AppState poisoned;
  // A separate state, so the backend installed above has no part in the answer.
  poisoned.poisoned = true;
  auto p = test::call(poisoned, "ensure_adb");
  ASSERT_FALSE(p.ok);
  EXPECT_EQ(p.error, "state poisoned");
}

// device_list answers through the installed backend, listing the one TV of the fake.
void expect_device_list_answers(AppState& state) {
  auto listed = test::call(state, "device_list");
  ASSERT_TRUE(listed.ok) << listed.error;
  // Has to stop the function on failure, since the next line reads the first element.
  ASSERT_EQ(listed.value.size(), 1u) << to_json_text(listed.value);
  EXPECT_EQ(listed.value[0]["serial"], "TV1");
}

TEST_F(EnsureAdb, AnOwnAdbThatDoesNotAnswerIsRemovedAndFetchedAgain) {
  if (!runner_built()) GTEST_SKIP() << "the adb runner is not part of this build yet";
  test::FakeTv tv;
  tv.add_tv("TV1");
  auto digest = archive_for(tv, "tools-heal.zip");
  const fs::path adb = tools() / "adb";
  const fs::path elsewhere = tmp.path() / "elsewhere";
  // Each row plants a different wrong adb where the unpacked one belongs, and names the part of
  // the log line that has to explain its removal.
  struct Case {
    std::string label;
    std::function<void()> make;
    std::string why;
  };
  const Case cases[] = {
      {"a folder", [&] { fs::create_directories(adb / "inside"); }, "is a folder"},
      {"an empty file",
       [&] {
         test::write_file(adb, "");
         fs::permissions(adb, fs::perms::owner_all);
       },
       ""},
      {"a file without the run bit", [&] { test::write_file(adb, "#!/bin/sh\nexec true\n"); }, "is not executable"},
      {"another program",
       [&] {
         // It runs and exits normally, so the run bit and the exit code reveal nothing; only its
         // output gives it away.
         test::write_file(adb, "#!/bin/sh\necho hello\n");
         fs::permissions(adb, fs::perms::owner_all);
       },
       "does not answer `adb version` as adb does"},
      {"a link that leads nowhere", [&] { fs::create_symlink(tmp.path() / "gone", adb); },
       "is a link that leads nowhere"},
      {"a link to a folder outside",
       [&] {
         // The target of the link lies outside the tools folder and holds a file. Removing the
         // wrong adb must delete the link and not follow it.
         fs::create_directories(elsewhere);
         test::write_file(elsewhere / "keep", "kept");
         fs::create_directory_symlink(elsewhere, adb);
       },
       "is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Needed on every round, because the previous one ended by removing the folder.
    fs::create_directories(tools());
    c.make();
    std::vector<std::string> log;
    AppState fresh;
    // The callback writes into `log` by reference. That holds because the result is awaited before
    // the round ends.
    auto setup = ensure_adb_ready(fresh, tmp.path(), source("tools-heal.zip", digest),
                                  [&log](const std::string& line) { log.push_back(line); });
    auto r = asio::co_spawn(runtime(), std::move(setup), asio::use_future).get();
    ASSERT_TRUE(r) << r.error();
    // The removal is the one thing reported; the fetch that repairs it succeeds without a line of
    // its own.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("the adb at " + adb.string() + " ")) << log[0];
    EXPECT_TRUE(log[0].contains(c.why)) << log[0];
    EXPECT_TRUE(log[0].ends_with("; it was removed")) << log[0];
    // The fetched adb took its place, as a runnable file of its own.
    EXPECT_EQ(fs::symlink_status(adb).type(), fs::file_type::regular);
    EXPECT_TRUE(adb_answers(adb));
    expect_device_list_answers(fresh);
    fs::remove_all(tools());
  }
  EXPECT_EQ(test::read_file(elsewhere / "keep"), "kept");
  // Also shows that no downloaded archive or part file remains after the last round.
  EXPECT_EQ(files_below(tmp.path()), (std::vector<std::string>{"bin", "elsewhere", "elsewhere/keep"}));
}

TEST_F(EnsureAdb, AnArchiveWhoseAdbIsNoRunnableFileLeavesTheAdbOnPath) {
  if (!runner_built()) GTEST_SKIP() << "the adb runner is not part of this build yet";
  // The target that the link rows point to. It does not exist, and must not come into being
  // through the unpacking.
  const fs::path outside = tmp.path() / "outside";
  struct Case {
    std::string label;
    Entry adb;
    std::string why;
  };
  // In a ZIP archive the content of a link entry is its target. The first three rows fail while
  // unpacking; the last one unpacks well and is turned down when it is asked for its version.
  const Case cases[] = {
      {"a symbolic link", {"platform-tools/adb", outside.string(), true, unix_type(S_IFLNK)}, "symbolic link"},
      {"a link upwards", {"platform-tools/adb", "../../outside", true, unix_type(S_IFLNK)}, "symbolic link"},
      {"a folder", {"platform-tools/adb", "", true, unix_type(S_IFDIR)}, "is a folder, not a file"},
      {"a program that is not adb", {"platform-tools/adb", adb_bytes}, "does not answer `adb version`"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The server outlives the round, so each archive gets a name of its own.
    auto name = "tools-odd-" + std::to_string(n++) + ".zip";
    make_zip(tmp.path() / name, {c.adb});
    auto bytes = test::read_file(tmp.path() / name);
    fs::remove(tmp.path() / name);
    server->serve(name, bytes);

    // Puts a working fake adb on PATH before the setup, so here the fallback happens within a
    // single call.
    test::FakeTv on_path(bin());
    on_path.add_tv("TV1");
    std::vector<std::string> log;
    AppState fresh;
    auto setup = ensure_adb_ready(fresh, tmp.path(), source(name, test::sha256_hex(bytes)),
                                  [&log](const std::string& line) { log.push_back(line); });
    auto r = asio::co_spawn(runtime(), std::move(setup), asio::use_future).get();
    ASSERT_TRUE(r) << r.error();
    expect_device_list_answers(fresh);
    EXPECT_FALSE(on_path.argv_log().empty());
    ASSERT_FALSE(log.empty());
    // The order of the log matters: the reason for giving up the archive comes first, the adb
    // chosen instead comes last.
    EXPECT_TRUE(log.front().contains(c.why)) << log.front();
    EXPECT_EQ(log.back(), "using the adb on PATH at " + (bin() / "adb").string());
    // Neither the archive nor anything unpacked from it is kept, and nothing was written elsewhere.
    EXPECT_TRUE(files_below(tools()).empty());
    // symlink_status also sees a link whose target is missing, so neither a file nor a dangling
    // link may be there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
    fs::remove_all(bin());
    fs::create_directories(bin());
  }
  EXPECT_EQ(files_below(tmp.path()), (std::vector<std::string>{"bin", "platform-tools"}));
}

TEST_F(EnsureAdb, UsesTheAdbAlreadyInPlatformTools) {
  if (!runner_built()) GTEST_SKIP() << "the adb runner is not part of this build yet";
  test::FakeTv tv(tools());
  // Any attempt to fetch would fail, as this archive is not served, so success shows that the adb
  // already in place was taken.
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
  // The kernel prints two heading lines and then one line per interface, such as "    lo: 0 0
  // ...", with the name padded on the left and ended by a colon.
  std::ifstream dev("/proc/net/dev");
  std::string line;
  int interfaces = 0;
  for (int n = 0; std::getline(dev, line); ++n) {
    if (n < 2) continue;
    auto name = line.substr(0, line.find(':'));
    name.erase(0, name.find_first_not_of(' '));
    // One interface besides loopback is enough to say no, whether or not it is up.
    if (name != "lo") return false;
    ++interfaces;
  }
  return interfaces <= 1;
}

// The built-in source is tried for real, so only inside a network namespace (CTest runs this
// under `unshare -rn`): offline, the fetch fails and the adb on PATH is taken.
TEST(EnsureAdbWithoutNetwork, TheBuiltInSourceFailsAndTheAdbOnPathServes) {
  // Must come before any setup is started: on a machine with a connection the built-in source
  // could really be downloaded.
  if (!without_network()) GTEST_SKIP() << "needs a network namespace with no way out (unshare -rn)";
  if (make_adb_exe("/bin/true") == nullptr) GTEST_SKIP() << "the adb runner is not part of this build yet";
  // Without the overrides, configured_platform_tools() returns the values of the build.
  ScopedEnv no_url("QELVO_PLATFORM_TOOLS_URL", std::nullopt);
  ScopedEnv no_digest("QELVO_PLATFORM_TOOLS_SHA256", std::nullopt);
  TempDir tmp;
  fs::create_directories(tmp.path() / "bin");
  // Declared after tmp, so PATH is restored before its folder is deleted.
  ScopedEnv path("PATH", (tmp.path() / "bin").string());

  AppState state;
  auto failed =
      asio::co_spawn(runtime(), ensure_adb_ready(state, tmp.path(), configured_platform_tools()), asio::use_future)
          .get();
  // PATH has no adb yet, so the call fails, and the text is the one of the fetch rather than of
  // the PATH search.
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("download failed: ")) << failed.error();
  EXPECT_FALSE(failed.error().contains("https://")) << failed.error();

  // The same state is tried once more, now with a fake adb on PATH. The fetch still cannot
  // succeed, so the backend has to come from there.
  test::FakeTv on_path(tmp.path() / "bin");
  auto r = asio::co_spawn(runtime(), ensure_adb_ready(state, tmp.path(), configured_platform_tools()), asio::use_future)
               .get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(get_adb(state));
}

}  // namespace
}  // namespace qelvo
