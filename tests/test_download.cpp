// The verified downloader against a local HTTPS server with its own test CA.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "async/runtime.hpp"
#include "download/download.hpp"
#include "support/https_server.hpp"

namespace qelvo {
namespace {
namespace fs = std::filesystem;
using test::HttpsServer;
using test::TempDir;

// The server is shared by the whole suite, while the temporary folder is new for every test.
// Requests made by earlier tests therefore stay in the server's list, so tests compare counts
// before and after, and each test serves its content under a file name of its own.
class Download : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new HttpsServer(); }
  static void TearDownTestSuite() { delete server; }
  static HttpsServer* server;

  // Names the test CA as the trusted one. With default options the handshake with the local server
  // is refused, which the last row of the failure table relies on.
  DownloadOptions trusting() const {
    DownloadOptions o;
    o.ca_file = server->ca_file();
    return o;
  }

  // Starts the download coroutine on the shared runtime and blocks the test thread until its
  // result is there. Leaving the options out means trusting(), whereas passing DownloadOptions{}
  // means the plain defaults without the test CA.
  DownloadResult<fs::path> fetch(const std::string& url, const std::string& sha, std::uint64_t size,
                                 std::optional<DownloadOptions> options = std::nullopt) {
    auto run = download_verified(url, sha, folder(), size, options.value_or(trusting()));
    auto f = asio::co_spawn(runtime(), std::move(run), asio::use_future);
    return f.get();
  }
  // Reading error() of a successful result is undefined, so an unexpected success is recorded as a
  // test failure and gives an empty text instead.
  std::string error_text(const DownloadResult<fs::path>& r) {
    EXPECT_FALSE(r.has_value());
    return r ? std::string() : download_error_message(r.error());
  }

  // Unique content (and digest) per test.
  std::string content(std::size_t n) {
    // The test's name makes the content differ between tests, and letters chosen by position fill
    // it up. After a name of 30 characters the first added letter is 'a' + 30 % 26, an 'e'. A name
    // longer than n is cut at the end.
    std::string s = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    while (s.size() < n) s += static_cast<char>('a' + s.size() % 26);
    return s.substr(0, n);
  }
  // Not created here: a successful download has to make the folder itself, and a refused one can
  // be shown not to have touched it.
  fs::path folder() const { return tmp.path() / "store"; }
  std::size_t request_count() const { return server->requests().size(); }

  TempDir tmp;
};
HttpsServer* Download::server = nullptr;

TEST_F(Download, StoresProvenFileUnderItsDigestAndReusesItWithoutRequest) {
  auto body = content(5000);
  auto digest = test::sha256_hex(body);
  server->serve("good.apk", body);
  auto before = request_count();

  auto r = fetch(server->url("/files/good.apk"), digest, body.size());
  ASSERT_TRUE(r) << error_text(r);
  // The stored name comes from the digest alone, so the name in the address (good.apk) leaves no
  // trace.
  EXPECT_EQ(*r, folder() / (digest + ".apk"));
  EXPECT_EQ(test::read_file(*r), body);
  EXPECT_EQ(test::list_folder(folder()), std::vector<std::string>{digest + ".apk"});
  EXPECT_EQ(request_count(), before + 1);

  // Proven already: no request, even for an address that names something else.
  auto again = fetch(server->url("/files/elsewhere.apk"), digest, 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *r);
  EXPECT_EQ(request_count(), before + 1);
}

TEST_F(Download, OtherContentUnderTheTargetNameIsKeptOnFailureAndReplacedOnSuccess) {
  auto body = content(3000);
  auto digest = test::sha256_hex(body);
  server->serve("replace.apk", body);
  fs::create_directories(folder());
  // A file under the right name is no proof of its content. It has to be hashed, found different
  // and fetched again, but it may be replaced only once the new content is proven.
  test::write_file(folder() / (digest + ".apk"), "older, other content");

  auto failed = fetch(server->url("/status/404"), digest, 0);
  EXPECT_EQ(error_text(failed), "download failed: HTTP status client error (404 Not Found)");
  EXPECT_EQ(test::read_file(folder() / (digest + ".apk")), "older, other content");

  auto r = fetch(server->url("/files/replace.apk"), digest, 0);
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(test::read_file(*r), body);
  EXPECT_EQ(test::list_folder(folder()).size(), 1u);
}

TEST_F(Download, FailuresNameNoAddressAndLeaveNoFile) {
  auto body = content(2000);
  auto digest = test::sha256_hex(body);
  server->serve("fail.apk", body);
  DownloadOptions stalling = trusting();
  // Shortens the wait for the /stall row, the one row that uses these options.
  stalling.stall_timeout = std::chrono::seconds(1);
  struct Case {
    std::string path;
    std::string digest;
    std::uint64_t size;
    // Empty stands for trusting(), through the default in fetch(). A value replaces those options
    // as a whole, the CA file included.
    std::optional<DownloadOptions> options;
    std::string starts;  // expected text or its beginning
  };
  const Case cases[] = {
      {"/status/404", digest, 0, {}, "download failed: HTTP status client error (404 Not Found)"},
      {"/status/500", digest, 0, {}, "download failed: HTTP status server error (500 Internal Server Error)"},
      {"/redirect/11/fail.apk", digest, 0, {}, "download failed: error following redirect"},
      {"/to-http/fail.apk", digest, 0, {}, "download failed: error following redirect"},
      {"/files/fail.apk", test::sha256_hex("something else"), 0, {}, "checksum mismatch"},
      {"/files/fail.apk", digest, 2500, {}, "size mismatch: expected 2500, got 2000"},
      {"/stall/fail.apk", digest, 0, stalling, "download failed: request or response body error"},
      // The system trust store does not know the test CA.
      {"/files/fail.apk", digest, 0, DownloadOptions{}, "download failed: error sending request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto url = server->url(c.path);
    auto text = error_text(fetch(url, c.digest, c.size, c.options));
    // Compares beginnings only, so a message may carry further detail after the expected text.
    EXPECT_EQ(text.substr(0, c.starts.size()), c.starts) << text;
    EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
    EXPECT_EQ(text.find(c.path), std::string::npos) << text;
    EXPECT_TRUE(test::list_folder(folder()).empty());
  }
}

// A server that trickles one byte every 0.2 s stays above the stall floor for ever; the overall
// deadline ends it, with or without a known size, and no part file stays behind.
TEST_F(Download, TrickleEndsAtTheOverallDeadlineWithoutAPartFile) {
  auto body = content(4000);
  server->serve("trickle.apk", body);
  DownloadOptions slow = trusting();
  slow.deadline_base = std::chrono::seconds(2);
  slow.deadline_floor_rate = 4000;  // + 1 s for the 4000 bytes
  slow.deadline_unsized = std::chrono::seconds(2);
  // The sized case gets 2 s + 4000 bytes / 4000 bytes per second = 3 s. The unsized one has no
  // length to scale by and gets the fixed 2 s.
  struct Case {
    std::string path;
    std::uint64_t size;
    double deadline_s;
  } cases[] = {{"/trickle/trickle.apk", 4000, 3}, {"/trickle/trickle.apk?unsized", 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto start = std::chrono::steady_clock::now();
    auto text = error_text(fetch(server->url(c.path), test::sha256_hex(body), c.size, slow));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The prefix is 17 characters long, its trailing space included.
    EXPECT_EQ(text.substr(0, 17), "download failed: ") << text;
    EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
    // The whole 4000 bytes would take 800 s at five bytes a second. Even with 30 s of slack for a
    // busy machine, the upper bound still tells a cut at the deadline from a transfer that ran to
    // its end.
    EXPECT_GE(took, c.deadline_s - 0.1);
    EXPECT_LT(took, c.deadline_s + 30) << "the trickle was not cut at its deadline";
    EXPECT_TRUE(test::list_folder(folder()).empty());
  }
}

// A known size adds its transfer time to a base of 300 s, rounded up to whole seconds, so one byte
// already gives 301. 64 MiB adds 4096 s, which is 67108864 bytes at 16384 bytes per second. Size 0
// means unknown and takes the fixed hour.
TEST(DownloadDeadline, ProportionalToAKnownSizeElseFixed) {
  DownloadOptions o;
  EXPECT_EQ(download_deadline(0, o), std::chrono::seconds(3600));
  EXPECT_EQ(download_deadline(1, o), std::chrono::seconds(301));
  EXPECT_EQ(download_deadline(64ull << 20, o), std::chrono::seconds(300 + 4096));
}

TEST_F(Download, FollowsTenRedirectsOverHttpsOnly) {
  auto body = content(1200);
  auto digest = test::sha256_hex(body);
  server->serve("hops.apk", body);
  // Ten hops is the largest number accepted; the failure table shows eleven being refused.
  auto r = fetch(server->url("/redirect/10/hops.apk"), digest, body.size());
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(test::read_file(*r), body);

  // The plain-http hop is never followed: the file is not asked for again.
  auto before = server->requests();
  // The digest must be one that is not in the store yet. With the digest of hops.apk, which was
  // stored just above, the call would succeed from disk without any request.
  EXPECT_FALSE(fetch(server->url("/to-http/hops.apk"), test::sha256_hex("x"), 0));
  auto after = server->requests();
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back(), "/to-http/hops.apk");
}

TEST_F(Download, BodyLongerThanSizeStopsAtTheChunkThatGoesPast) {
  auto body = content(1500);
  server->serve("long.apk", body);
  auto r = fetch(server->url("/files/long.apk"), test::sha256_hex(body), 1000);
  ASSERT_FALSE(r);
  // The fields expected and got are compared only after the kind is known to be the one that
  // carries them.
  ASSERT_EQ(r.error().kind, DownloadError::Kind::SizeMismatch);
  EXPECT_EQ(r.error().expected, 1000u);
  // The count is taken when a chunk crosses the limit, and chunk borders are not fixed. Any value
  // from 1001 to 1500 is therefore right.
  EXPECT_GT(r.error().got, 1000u);
  EXPECT_LE(r.error().got, 1500u);
  EXPECT_TRUE(test::list_folder(folder()).empty());

  // Size 0 takes a body of any length.
  EXPECT_TRUE(fetch(server->url("/files/long.apk"), test::sha256_hex(body), 0));
}

TEST_F(Download, SameDigestAtOnceNeverMixesParts) {
  auto body = content(200000);
  auto digest = test::sha256_hex(body);
  server->serve("same.apk", body);
  std::vector<std::future<DownloadResult<fs::path>>> running;
  for (int i = 0; i < 4; ++i) {
    // The threads use body and digest by reference. Both are declared before the futures, and a
    // future from std::async waits for its thread when destroyed, so the references hold even if
    // an assertion leaves the test early.
    running.push_back(std::async(std::launch::async, [&] {
      return download_verified_blocking(server->url("/files/same.apk"), digest, folder(), body.size(), trusting());
    }));
  }
  for (auto& f : running) {
    auto r = f.get();
    ASSERT_TRUE(r) << download_error_message(r.error());
  }
  // A single entry shows that no call left its part file behind, and the digest check below shows
  // that no two calls wrote into one part.
  EXPECT_EQ(test::list_folder(folder()), std::vector<std::string>{digest + ".apk"});
  EXPECT_TRUE(verify_file_sha256(folder() / (digest + ".apk"), digest));
}

TEST_F(Download, AddressAndDigestAreCheckedBeforeAnything) {
  auto body = content(700);
  auto digest = test::sha256_hex(body);
  server->serve("forms.apk", body);
  auto before = request_count();
  struct Case {
    std::string url;
    std::string digest;
    std::string text;
  };
  // The scheme must match exactly, in lower case and with no space before it. A bad address paired
  // with a bad digest reports the address, which fixes the order of the two checks. The digest
  // rows cover 63 and 65 characters and 64 characters with one that is not hexadecimal.
  const Case refused[] = {
      {"HTTPS://127.0.0.1/files/forms.apk", digest, "only https URLs are allowed"},
      {"http://127.0.0.1/files/forms.apk", digest, "only https URLs are allowed"},
      {"https:/", digest, "only https URLs are allowed"},
      {" https://127.0.0.1/", digest, "only https URLs are allowed"},
      {"http://127.0.0.1/", "nope", "only https URLs are allowed"},
      {server->url("/files/forms.apk"), digest.substr(1), "invalid sha256"},
      {server->url("/files/forms.apk"), digest + "0", "invalid sha256"},
      {server->url("/files/forms.apk"), digest.substr(1) + "g", "invalid sha256"},
      {server->url("/files/forms.apk"), "", "invalid sha256"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.url + " " + c.digest);
    EXPECT_EQ(error_text(fetch(c.url, c.digest, 0)), c.text);
    // A refused call must not even create the store folder.
    EXPECT_FALSE(fs::exists(folder()));
  }
  EXPECT_EQ(request_count(), before);

  std::string upper = digest;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Unlike the address, the digest may have white space around it and capital letters. It is
  // normalized first, so the file name still uses the lower-case form.
  auto r = fetch(server->url("/files/forms.apk"), " \t" + upper + "\r\n", 0);
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(r->filename(), digest + ".apk");
}

TEST(Sha256Text, NormalizesTrimmedAndCapitalDigestsOnly) {
  const std::string d(64, 'a');
  // 22 characters plus 42 make the required 64, with digits and both letter cases among them.
  const std::string mixed = "0123456789abcdefABCDEF" + std::string(42, 'F');
  std::string mixed_lower = mixed;
  for (auto& c : mixed_lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(*normalize_sha256(d), d);
  EXPECT_EQ(*normalize_sha256(mixed), mixed_lower);
  EXPECT_EQ(*normalize_sha256("\n  " + d + " \t"), d);
  EXPECT_EQ(*normalize_sha256("\xc2\xa0" + d + "\xe3\x80\x80"), d);  // no-break and ideographic spaces
  // White space is trimmed at the ends only, so 32 + 1 + 31 characters with a space inside fail
  // although the length is 64. The last text is 64 bytes long as well, but its first two bytes
  // form one accented letter.
  for (const std::string& bad : {d.substr(1), d + "a", d.substr(1) + "z", d.substr(0, 32) + " " + d.substr(0, 31),
                                 std::string("\xc3\xa1") + d.substr(2)}) {
    auto r = normalize_sha256(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(download_error_message(r.error()), "invalid sha256");
  }
}

TEST(Sha256File, ProvesContentAndReportsMissingFiles) {
  TempDir tmp;
  auto file = tmp.path() / "f.bin";
  std::string data(200000, 'q');  // more than one read buffer
  test::write_file(file, data);
  EXPECT_TRUE(verify_file_sha256(file, test::sha256_hex(data)));
  EXPECT_EQ(download_error_message(verify_file_sha256(file, test::sha256_hex("other")).error()), "checksum mismatch");
  // The file exists and is readable here, so the malformed digest itself is what gets reported,
  // not a mismatch.
  EXPECT_EQ(download_error_message(verify_file_sha256(file, "xyz").error()), "invalid sha256");
  // An I/O error carries the system's text alone, without the path.
  EXPECT_EQ(download_error_message(verify_file_sha256(tmp.path() / "none", test::sha256_hex(data)).error()),
            "io: No such file or directory");
}

TEST(DownloadErrorText, EveryVariantHasItsText) {
  EXPECT_EQ(download_error_message(DownloadError::download("x")), "download failed: x");
  // The expected size comes first and the received size second; both are plain integers, so
  // swapping them would still compile.
  EXPECT_EQ(download_error_message(DownloadError::size_mismatch(1000, 1200)), "size mismatch: expected 1000, got 1200");
  EXPECT_EQ(download_error_message(DownloadError::io("Permission denied")), "io: Permission denied");
  EXPECT_EQ(download_error_message(DownloadError::https_only()), "only https URLs are allowed");
}

}  // namespace
}  // namespace qelvo
