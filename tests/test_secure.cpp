// The session store against a real Secret Service (private bus + keyring).
#include <gtest/gtest.h>

#include "host/session_store.hpp"
#include "support/dispatch.hpp"
#include "support/secret_service.hpp"

namespace qelvo {
namespace {

// Drives the secure_* commands through the dispatcher and looks behind them with the test::
// helpers, which count, describe or plant keyring entries directly. The environment registered
// here is set up once, before the first case, and GoogleTest takes ownership of it. The keyring
// therefore outlives the single case, and the SecureStore fixture clears it before each one. Cases
// then store or plant something, run a command, and check both the reply and the entries left
// behind.
const auto* const secret_service_env = testing::AddGlobalTestEnvironment(new test::SecretServiceEnvironment);

// Each call gets its own AppState, so what a get returns after a set cannot have been kept in the
// AppState of the earlier call.
Reply call(const std::string& name, const Json& args = Json::object()) {
  AppState state;
  return test::call(state, name, args);
}

void expect_failure(const Reply& r, std::string_view word) {
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, word);
}

class SecureStore : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the case body, so no case runs on entries left by
  // another. The clear also removes a leftover access_token entry.
  void SetUp() override { ASSERT_TRUE(call("secure_clear").ok); }
};

TEST_F(SecureStore, SetGetClearRoundTrip) {
  // An empty store is no error: the reply carries null, which the interface must tell apart from a
  // failure.
  EXPECT_EQ(call("secure_get").value, nullptr);
  const std::string blob = R"({"v":1,"server":"https://cloud.example","access_token":"a"})";
  ASSERT_TRUE(call("secure_set", {{"value", blob}}).ok);
  auto got = call("secure_get");
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.value, blob);

  // A second write replaces the one item rather than adding another.
  ASSERT_TRUE(call("secure_set", {{"value", "{}"}}).ok);
  EXPECT_EQ(test::entry_count("session"), 1);
  EXPECT_EQ(call("secure_get").value, "{}");

  auto cleared = call("secure_clear");
  EXPECT_TRUE(cleared.ok);
  EXPECT_EQ(cleared.value, nullptr);
  EXPECT_EQ(call("secure_get").value, nullptr);
  EXPECT_TRUE(call("secure_clear").ok);  // nothing stored
}

TEST_F(SecureStore, EntryLayoutInTheKeyring) {
  ASSERT_TRUE(call("secure_set", {{"value", "{}"}}).ok);
  // Secret Service lookups go by attributes, so changing one of these would hide sessions that are
  // already stored under the old set.
  EXPECT_EQ(test::entry_layout("session"),
            "session.dev.korumex.qelvoinstaller|key=session,service=dev.korumex.qelvoinstaller,"
            "xdg:schema=dev.korumex.qelvoinstaller.Entry");
}

TEST_F(SecureStore, SizeLimitCountsBytes) {
  // {"a":"…"} around n two-byte characters: 8 + 2n bytes.
  auto object_of = [](std::size_t n, std::string_view tail = "") {
    std::string s = "{\"a\":\"";
    for (std::size_t i = 0; i < n; ++i) s += "\xC3\xA9";
    return s + std::string(tail) + "\"}";
  };
  // 8 + 2 * 1276 = 2560 bytes but only 1284 characters, so a limit that counted characters would
  // also let the next, one byte longer value pass.
  const std::string exact = object_of(1276);
  ASSERT_EQ(exact.size(), 2560u);
  ASSERT_TRUE(call("secure_set", {{"value", exact}}).ok);
  EXPECT_EQ(call("secure_get").value, exact);

  expect_failure(call("secure_set", {{"value", object_of(1276, "x")}}), "too_large");
  // Too long wins over not being JSON at all; 1280 two-byte characters are 2560 bytes.
  expect_failure(call("secure_set", {{"value", std::string(2561, 'x')}}), "too_large");
  std::string two_byte;
  for (int i = 0; i < 1280; ++i) two_byte += "\xC3\xA9";
  // Exactly at the limit, the text passes the size check and fails as JSON; one more byte turns
  // the same text into too_large.
  expect_failure(call("secure_set", {{"value", two_byte}}), "invalid");
  expect_failure(call("secure_set", {{"value", two_byte + "x"}}), "too_large");
  EXPECT_EQ(call("secure_get").value, exact);  // failed writes left the store alone
}

TEST_F(SecureStore, InvalidValuesLeaveTheStoreAlone) {
  // A known good value goes in first, so the final get can show that none of the refused writes
  // replaced or erased it.
  ASSERT_TRUE(call("secure_set", {{"value", R"({"keep":true})"}}).ok);
  for (const char* bad : {"", " \t\r\n", "[]", "null", "\"{}\"", "{}{}", R"({"a":1,})", "{\"a\":1} x"}) {
    expect_failure(call("secure_set", {{"value", bad}}), "invalid");
  }
  EXPECT_EQ(call("secure_get").value, R"({"keep":true})");
}

TEST_F(SecureStore, WhitespaceKeptByteForByte) {
  // Holds the key "a" twice besides the odd spacing; parsing and writing the object out again
  // would lose both.
  const std::string spaced = " \r\n\t{ \"a\" : [1, 2],\n \"a\": {} }\n\n ";
  ASSERT_TRUE(call("secure_set", {{"value", spaced}}).ok);
  EXPECT_EQ(call("secure_get").value, spaced);
}

TEST_F(SecureStore, UndecodableSessionIsReadFailedAndRemoved) {
  // The bytes FF and FE never occur in UTF-8. The entry is planted directly, past the checks of
  // secure_set.
  test::plant_entry("session", "{\"a\":\"\xFF\xFE\"}");
  expect_failure(call("secure_get"), "read_failed");
  // Counted before the second get, which shows that the failing read itself removed the entry.
  // Otherwise every later read would fail the same way.
  EXPECT_EQ(test::entry_count("session"), 0);
  auto next = call("secure_get");
  EXPECT_TRUE(next.ok);
  EXPECT_EQ(next.value, nullptr);
}

TEST_F(SecureStore, LegacyTokenOnlyDeleted) {
  test::plant_entry("access_token", "old-token");
  // While a session exists the legacy entry is not touched by reading.
  ASSERT_TRUE(call("secure_set", {{"value", "{}"}}).ok);
  EXPECT_EQ(call("secure_get").value, "{}");
  EXPECT_EQ(test::entry_count("access_token"), 1);
  // Clearing removes both.
  ASSERT_TRUE(call("secure_clear").ok);
  EXPECT_EQ(test::entry_count("access_token"), 0);
  // Without a session, reading removes the legacy entry and never carries it over.
  test::plant_entry("access_token", "old-token");
  EXPECT_EQ(call("secure_get").value, nullptr);
  EXPECT_EQ(test::entry_count("access_token"), 0);
}

TEST_F(SecureStore, StatusPersistentWithoutProbeLeftBehind) {
  auto r = call("secure_status");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(to_json_text(r.value), R"({"persistent":true,"backend":"secret-service","reason":null})");
  // The status check writes an entry of its own under "probe" and has to take it away again.
  EXPECT_EQ(test::entry_count("probe"), 0);
  EXPECT_EQ(to_json_text(call("secure_status").value), to_json_text(r.value));
}

TEST_F(SecureStore, ArgumentErrors) {
  auto missing = call("secure_set");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error,
            "invalid args `value` for command `secure_set`: command secure_set missing required key value");
  // A number is refused rather than turned into the string "5".
  auto number = call("secure_set", {{"value", 5}});
  EXPECT_FALSE(number.ok);
  EXPECT_EQ(number.error,
            "invalid args `value` for command `secure_set`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace qelvo
