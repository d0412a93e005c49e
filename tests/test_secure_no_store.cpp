// The session store without a reachable Secret Service, the probe's logic,
// and the check that a value is one JSON object.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "host/session_store.hpp"
#include "support/dispatch.hpp"

namespace qelvo {
namespace {

// Before anything opens the session bus: a bus address where nothing listens.
const bool no_bus = [] {
  // The last argument overwrites an address inherited from the desktop session; with 0 these cases
  // could reach the real keyring of whoever runs them.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qelvo-test/bus", 1);
  return true;
}();

Reply call(const std::string& name, const Json& args = Json::object()) {
  AppState state;
  return test::call(state, name, args);
}

TEST(SecureNoStore, EveryCommandSaysUnavailableAndStatusIsMemoryOnly) {
  ASSERT_TRUE(no_bus);
  auto status = call("secure_status");
  ASSERT_TRUE(status.ok);
  // The command itself succeeds without a store; the lack of one shows only in the fields of its
  // answer.
  EXPECT_EQ(to_json_text(status.value), R"({"persistent":false,"backend":"secret-service","reason":"memory_only"})");
  EXPECT_EQ(call("secure_get").error, "unavailable");
  EXPECT_EQ(call("secure_set", {{"value", "{}"}}).error, "unavailable");
  EXPECT_EQ(call("secure_clear").error, "unavailable");
  // The value checks come before the store is tried.
  EXPECT_EQ(call("secure_set", {{"value", "[]"}}).error, "invalid");
  // Blank text is not an object either, so too_large shows the order of the checks: size first,
  // then JSON, then the store.
  EXPECT_EQ(call("secure_set", {{"value", std::string(2561, ' ')}}).error, "too_large");
}

// A store in memory whose read-back can be made to fail or to differ.
class ProbeStore : public platform::SecretStore {
 public:
  // The mode changes only what get returns. Writes and removals succeed in every mode, so a bad
  // status can come only from reading back.
  enum class ReadBack { same, missing, failed, different } mode = ReadBack::same;
  // The transparent comparator std::less<> lets find take a string_view without building a string
  // first.
  std::map<std::string, std::string, std::less<>> entries;
  int writes = 0;

  std::expected<std::optional<std::string>, platform::SecretStoreError> get(std::string_view key) override {
    if (mode == ReadBack::failed) return std::unexpected(platform::SecretStoreError::Failed);
    auto it = entries.find(key);
    // A missing entry is a successful read with an empty optional, unlike the error returned for
    // the failed mode.
    if (mode == ReadBack::missing || it == entries.end()) return std::optional<std::string>{};
    // The "x" goes onto the returned copy; the stored entry stays as written.
    return std::optional<std::string>(mode == ReadBack::different ? it->second + "x" : it->second);
  }
  std::expected<void, platform::SecretStoreError> set(std::string_view key, std::string_view bytes) override {
    ++writes;
    // Key and bytes are copied because the views may not outlive the call.
    entries[std::string(key)] = std::string(bytes);
    return {};
  }
  // Removing an absent key succeeds, so a repeated removal is harmless.
  std::expected<void, platform::SecretStoreError> remove(std::string_view key) override {
    if (auto it = entries.find(key); it != entries.end()) entries.erase(it);
    return {};
  }
};

TEST(SecureProbe, ReadBackOutcomes) {
  using RB = ProbeStore::ReadBack;
  for (auto [mode, json] : {
           std::pair{RB::same, R"({"persistent":true,"backend":"secret-service","reason":null})"},
           std::pair{RB::missing, R"({"persistent":false,"backend":"secret-service","reason":"readback_failed"})"},
           std::pair{RB::failed, R"({"persistent":false,"backend":"secret-service","reason":"readback_failed"})"},
           std::pair{RB::different, R"({"persistent":false,"backend":"secret-service","reason":"readback_failed"})"},
       }) {
    // A new backend and store for each row, since a store keeps its first status. The backend is
    // declared first and so is destroyed after the store that uses it.
    ProbeStore backend;
    backend.mode = mode;
    SessionStore store(backend);
    EXPECT_EQ(to_json_text(secure_status_json(store.status())), json);
    // Holds for the three failing modes too: the probe is removed even when reading it back went
    // wrong.
    EXPECT_TRUE(backend.entries.empty()) << "probe left behind";
    // Computed once: later calls do not touch the store.
    store.status();
    EXPECT_EQ(backend.writes, 1);
  }
}

TEST(SecureProbe, ValueIsNanosecondsSinceTheEpoch) {
  // Keeps a copy of the written bytes, because the entry itself is gone again by the time status
  // returns.
  class Recorder : public ProbeStore {
   public:
    std::string written;
    std::expected<void, platform::SecretStoreError> set(std::string_view key, std::string_view bytes) override {
      written = bytes;
      // Passing the write on to the base keeps the read-back working, so the check runs its normal
      // course.
      return ProbeStore::set(key, bytes);
    }
  } backend;
  SessionStore store(backend);
  store.status();
  // Fatal on purpose: substr(6) below skips the six characters of "probe-" and would throw on a
  // shorter string.
  ASSERT_TRUE(backend.written.starts_with("probe-"));
  auto digits = backend.written.substr(6);
  // 10^18 nanoseconds are about 32 years, so a present-day clock gives 19 digits, while
  // milliseconds would give only 13.
  EXPECT_GE(digits.size(), 19u);
  EXPECT_NE(digits.front(), '0');
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
}

// The object counts as the first container, so the loops add one array fewer than asked: nested(3)
// is {"a":[[1]]}.
std::string nested(int containers) {
  std::string s = "{\"a\":";
  for (int i = 1; i < containers; ++i) s += "[";
  s += "1";
  for (int i = 1; i < containers; ++i) s += "]";
  return s + "}";
}

TEST(JsonObjectCheck, Table) {
  // Around the object only space, tab, CR and LF may stand, so a form feed is refused. Repeated
  // keys pass, and so does an integer too big for 64 bits, but 1e400 exceeds the range of a double
  // and fails. The last two rows fix the depth limit: an object with 126 arrays inside passes, one
  // with 127 does not.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{}", true},
      {" \t\r\n{}\r\n ", true},
      {R"({"a":1,"a":2})", true},
      {R"({"a":{"b":[1,2.5e10,"x",true,false,null]}})", true},
      {R"({"big":123456789012345678901234567890})", true},
      {"", false},
      {"   ", false},
      {"\f{}", false},
      {"[]", false},
      {"null", false},
      {"\"{}\"", false},
      {"1", false},
      {"true", false},
      {"{}{}", false},
      {R"({"a":1,})", false},
      {R"({"a":1} x)", false},
      {"{} \f", false},
      {"{/*c*/}", false},
      {"{\"a\":1} // c", false},
      {R"({'a':1})", false},
      {R"({"a":1e400})", false},
      {R"({"a":-1e400})", false},
      {R"({"a":NaN})", false},
      {R"({"a":01})", false},
      {"{\"a\":\"\t\"}", false},
      {"{", false},
      {nested(127), true},
      {nested(128), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_one_json_object(c.text), c.ok) << c.text;
}

}  // namespace
}  // namespace qelvo
