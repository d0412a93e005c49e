// The verified APK cache and apk_fetch.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/app_state.hpp"
#include "download/apk_cache.hpp"
#include "support/dispatch.hpp"
#include "support/https_server.hpp"
#include "support/temp_home.hpp"

namespace qelvo {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Checks how an APK earns the right to be installed, using real files in temporary folders. A path
// must resolve into the cache and its bytes must match the expected digest; the answer is then a
// copy in a folder under "installing" that belongs to one ProvenApks object and goes when that
// object is cleared or destroyed. The fixture at the end sends apk_fetch through the dispatcher
// against a temporary home, and hands the path it answers to the same proof.
TEST(ApkCache, ProvesOnlyFilesInsideTheCacheWithTheirDigest) {
  TempDir tmp;
  const fs::path cache = tmp.path() / "apk";
  const std::string body = "release apk bytes";
  const std::string digest = test::sha256_hex(body);
  fs::create_directories(cache / "nested");
  // The name starts with the same letters as the cache folder, so a plain string prefix test would
  // wrongly take "apk2" for part of "apk".
  fs::create_directories(tmp.path() / "apk2");
  test::write_file(cache / (digest + ".apk"), body);
  test::write_file(cache / "nested" / "copy.apk", body);
  test::write_file(tmp.path() / "apk2" / (digest + ".apk"), body);
  test::write_file(tmp.path() / "outside.apk", body);
  // The link lies in the cache and its bytes carry the right digest, so only following it to its
  // target shows that it leads out.
  fs::create_symlink(tmp.path() / "outside.apk", cache / "link.apk");
  test::write_file(cache / "changed.apk", body + "!");

  std::string upper = digest;
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    fs::path apk;
    fs::path cache;
    std::string digest;
    std::string failure;  // empty: proven
  };
  // Most refusal rows break one rule only, so the message shows which check answered. The second
  // row is accepted: "apk/../apk" resolves back into the cache, and a digest in capitals with a
  // blank before it and a newline after it still counts. In the "never-made" row the APK itself
  // exists, so the missing cache is what gets reported.
  const Case cases[] = {
      {cache / (digest + ".apk"), cache, digest, ""},
      {cache / ".." / "apk" / (digest + ".apk"), cache, " " + upper + "\n", ""},
      {cache / "nested" / "copy.apk", cache, digest, ""},
      {tmp.path() / "apk2" / (digest + ".apk"), cache, digest, "apk outside the verified cache"},
      {cache / "link.apk", cache, digest, "apk outside the verified cache"},
      {tmp.path() / "outside.apk", cache, digest, "apk outside the verified cache"},
      {cache / "missing.apk", cache, digest, "apk missing"},
      {tmp.path() / "outside.apk", tmp.path() / "never-made", digest, "apk cache missing"},
      {cache / "changed.apk", cache, digest, "checksum mismatch"},
      {cache / (digest + ".apk"), cache, "not a digest", "invalid sha256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.apk.string());
    // A new object for each row keeps an earlier proof from answering a later one. It must also
    // outlive the reads below, because its folder is removed with it.
    auto copies = ProvenApks::create(tmp.path());
    auto r = verify_apk_in_cache(c.apk, c.cache, c.digest, *copies);
    if (c.failure.empty()) {
      ASSERT_TRUE(r) << r.error();
      // The answer is the private copy of the proven bytes, never the cache file.
      EXPECT_TRUE(path_within(*r, copies->folder()));
      EXPECT_EQ(r->extension(), ".apk");
      EXPECT_EQ(test::read_file(*r), body);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.failure);
    }
  }
}

// Folders left by a process that died mid-install go at the next proof; another call's do not.
TEST(ProvenApks, FoldersLeftByADeadProcessGoAtTheNextProof) {
  TempDir tmp;
  const std::string body = "release bytes";
  test::write_file(tmp.path() / "a.apk", body);
  auto stale = tmp.path() / "installing" / "call-dead01";
  auto running = tmp.path() / "installing" / "call-live01";
  // As old as the stale folder but without the "call-" start, so its survival shows that age alone
  // does not condemn a folder.
  auto other = tmp.path() / "installing" / "kept";
  for (const auto& dir : {stale, running, other}) {
    fs::create_directories(dir);
    test::write_file(dir / "0.apk", body);
  }
  const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
  // The times are set after the files are written, because creating 0.apk inside a folder renews
  // that folder's own modification time.
  fs::last_write_time(stale, two_days_ago);
  fs::last_write_time(other, two_days_ago);
  // One hour old against 48 for the stale one: the age limit lies somewhere between, and a call
  // still at work must fall below it.
  fs::last_write_time(running, fs::file_time_type::clock::now() - std::chrono::hours(1));

  auto copies = ProvenApks::create(tmp.path());
  ASSERT_TRUE(copies->prove(tmp.path() / "a.apk", test::sha256_hex(body)));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running / "0.apk"));
  EXPECT_TRUE(fs::exists(other / "0.apk"));
}

// The copies a call proves: private, made once per distinct file, proven while copied, and
// gone with the call.
TEST(ProvenApks, CopiesOncePrivatelyAndRemovesTheFolderAtTheEnd) {
  TempDir tmp;
  const std::string body = "release bytes";
  const std::string digest = test::sha256_hex(body);
  test::write_file(tmp.path() / "a.apk", body);
  test::write_file(tmp.path() / "b.apk", body);
  // Declared outside the block so that the path can still be checked once the object is gone.
  fs::path folder;
  {
    auto copies = ProvenApks::create(tmp.path());
    EXPECT_TRUE(copies->folder().empty()) << "nothing is made before the first proof";
    auto a = copies->prove(tmp.path() / "a.apk", digest);
    ASSERT_TRUE(a) << a.error();
    folder = copies->folder();
    EXPECT_EQ(folder.parent_path(), tmp.path() / "installing");
    // The mask drops the set-id and sticky bits, leaving exactly 0700 to compare.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(*a).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    // Changing the source after the proof changes neither the copy nor a later answer.
    test::write_file(tmp.path() / "a.apk", "swapped");
    // Same path and same digest, though the source now reads "swapped": the answer comes from the
    // first proof, not from a second reading.
    auto again = copies->prove(tmp.path() / "a.apk", digest);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *a);
    EXPECT_EQ(test::read_file(*a), body);
    // The digest fits what a.apk holds now, yet it is refused, because the path stays bound to the
    // bytes first proven.
    EXPECT_EQ(copies->prove(tmp.path() / "a.apk", test::sha256_hex("swapped")).error(), "checksum mismatch");

    auto b = copies->prove(tmp.path() / "b.apk", digest);
    ASSERT_TRUE(b);
    // Both sources hold the same bytes but get separate copies, so copies go by source file and
    // not by digest.
    EXPECT_NE(*b, *a);
    EXPECT_EQ(copies->prove(tmp.path() / "a.apk", "nope").error(), "invalid sha256");
    // A source whose bytes differ keeps no copy.
    test::write_file(tmp.path() / "c.apk", "other");
    EXPECT_EQ(copies->prove(tmp.path() / "c.apk", digest).error(), "checksum mismatch");
    // The two are the copies of a.apk and b.apk; repeated and refused proofs added nothing.
    EXPECT_EQ(test::list_folder(folder).size(), 2u);
  }
  EXPECT_FALSE(fs::exists(folder));

  // A call that is done clears its copies at once, before anything else lets go of them.
  auto copies = ProvenApks::create(tmp.path());
  // b.apk is used because a.apk no longer holds the release bytes.
  auto a = copies->prove(tmp.path() / "b.apk", digest);
  ASSERT_TRUE(a);
  copies->clear();
  EXPECT_FALSE(fs::exists(*a));
  EXPECT_TRUE(copies->folder().empty());
}

// These paths need not exist, as the comparison concerns names only. A slash at the end of the
// folder makes no difference, and "/data/ap" fails although it is itself a prefix of the folder's
// text.
TEST(ApkCache, ContainmentComparesWholeComponents) {
  EXPECT_TRUE(path_within("/data/apk/x.apk", "/data/apk"));
  EXPECT_TRUE(path_within("/data/apk/x.apk", "/data/apk/"));
  EXPECT_FALSE(path_within("/data/apk2/x.apk", "/data/apk"));
  EXPECT_FALSE(path_within("/data/ap", "/data/apk"));
  EXPECT_FALSE(path_within("/other/apk/x.apk", "/data/apk"));
}

class ApkFetch : public ::testing::Test {
 protected:
  // Has to be the folder the command itself looks in; otherwise the cached file would not be found
  // and a request would follow.
  fs::path cache() const { return home.path() / "data" / "dev.korumex.qelvoinstaller" / "apk"; }
  // Declared before the state, so it is constructed first and destroyed last.
  test::TempHome home;
  AppState state;
};

TEST_F(ApkFetch, AnswersTheCachedPathWithoutARequest) {
  const std::string body = "cached release";
  const std::string digest = test::sha256_hex(body);
  fs::create_directories(cache());
  test::write_file(cache() / (digest + ".apk"), body);
  // Nothing listens on port 1: an answer proves that no request was made.
  auto r = test::call(state, "apk_fetch",
                      {{"url", "https://127.0.0.1:1/any.apk"}, {"sha256", digest}, {"size", 0}, {"version", "9.9"}});
  ASSERT_TRUE(r.ok) << r.error;
  // The file has 14 bytes while the call gave size 0, so the digest alone selects the cached
  // entry.
  EXPECT_EQ(r.value, (cache() / (digest + ".apk")).string());
  auto copies = ProvenApks::create(home.path());
  EXPECT_TRUE(verify_apk_in_cache(r.value.get<std::string>(), cache(), digest, *copies));
}

TEST_F(ApkFetch, RefusesBadArgumentsAndAddresses) {
  // Well formed, 64 hex digits, so that rows about other arguments cannot fail on the digest.
  const std::string digest(64, 'b');
  struct Case {
    Json args;
    std::string failure;
  };
  const Case cases[] = {
      {{{"sha256", digest}, {"size", 0}, {"version", "1"}},
       "invalid args `url` for command `apk_fetch`: command apk_fetch missing required key url"},
      {{{"url", "https://x/"}, {"sha256", digest}, {"size", -1}, {"version", "1"}},
       "invalid args `size` for command `apk_fetch`: invalid value: integer `-1`, expected u64"},
      {{{"url", "https://x/"}, {"sha256", digest}, {"size", 0}},
       "invalid args `version` for command `apk_fetch`: command apk_fetch missing required key version"},
      {{{"url", "http://x/a.apk"}, {"sha256", digest}, {"size", 0}, {"version", "1"}}, "only https URLs are allowed"},
      {{{"url", "https://x/a.apk"}, {"sha256", "abc"}, {"size", 0}, {"version", "1"}}, "invalid sha256"},
  };
  for (const auto& c : cases) {
    auto r = test::call(state, "apk_fetch", c.args);
    ASSERT_FALSE(r.ok) << c.args.dump();
    EXPECT_EQ(r.error, c.failure);
  }
  // Every refusal came before anything was created on disk.
  EXPECT_FALSE(fs::exists(cache()));
}

}  // namespace
}  // namespace qelvo
