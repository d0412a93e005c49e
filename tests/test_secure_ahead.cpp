// The session store's connection opened ahead of the first call, as the
// window does at start, against a Secret Service that comes, goes and
// restarts on a private bus in the meantime.
#include <gtest/gtest.h>

#include <string>

#include "host/session_store.hpp"
#include "support/secret_service.hpp"

namespace qelvo {
namespace {

// Only the bus at first; every case brings the keyring up or down itself.
const auto* const secret_service_env = testing::AddGlobalTestEnvironment(new test::SecretServiceEnvironment(false));

enum class Meanwhile { nothing, starts, stops, restarts };

struct Case {
  const char* name;
  bool up_ahead;        // the keyring runs when the store is opened ahead
  Meanwhile meanwhile;  // what the keyring does before the first call
  bool wait = true;     // the opening ahead is over before the first call
};

bool g_up = false;

void keyring(bool up) {
  if (up == g_up) return;
  if (up) {
    test::start_keyring();
  } else {
    test::stop_keyring();
  }
  g_up = up;
}

TEST(SecureStoreOpenedAhead, FirstCallsAnswerAsWithoutIt) {
  const Case cases[] = {
      {"service there throughout", true, Meanwhile::nothing},
      {"first call while the opening is under way", true, Meanwhile::nothing, false},
      {"service missing throughout", false, Meanwhile::nothing},
      {"service appears after the opening", false, Meanwhile::starts},
      {"service ends after the opening", true, Meanwhile::stops},
      {"service restarts after the opening", true, Meanwhile::restarts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keyring(c.up_ahead);
    auto backend = platform::make_secret_service_store();
    auto opened = backend->open_ahead();
    if (c.wait) opened.wait();
    if (c.meanwhile == Meanwhile::starts) keyring(true);
    if (c.meanwhile == Meanwhile::stops || c.meanwhile == Meanwhile::restarts) keyring(false);
    if (c.meanwhile == Meanwhile::restarts) keyring(true);

    SessionStore store(*backend);
    if (!g_up) {
      auto got = store.get();
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(secure_error_word(got.error()), "unavailable");
      EXPECT_EQ(secure_error_word(store.set("{}").error()), "unavailable");
      EXPECT_EQ(to_json_text(secure_status_json(store.status())),
                R"({"persistent":false,"backend":"secret-service","reason":"memory_only"})");
    } else {
      const std::string blob = std::string(R"({"case":")") + c.name + "\"}";
      test::plant_entry("session", blob);
      auto got = store.get();
      ASSERT_TRUE(got.has_value()) << secure_error_word(got.error());
      EXPECT_EQ(*got, blob);
      EXPECT_TRUE(store.set("{}").has_value());
      EXPECT_EQ(store.get().value(), "{}");
      EXPECT_EQ(to_json_text(secure_status_json(store.status())),
                R"({"persistent":true,"backend":"secret-service","reason":null})");
      EXPECT_TRUE(store.clear().has_value());
      EXPECT_EQ(test::entry_count("session"), 0);
    }
    opened.wait();
  }
}

// The session store's own opening ahead also finds the status, with its check
// entry, on its thread; calls that come meanwhile or later answer as before.
TEST(SecureStoreOpenedAhead, StatusFoundAheadAnswersAsWithoutIt) {
  struct StatusCase {
    const char* name;
    bool up;
    bool wait;
    const char* status;
  };
  const StatusCase cases[] = {
      {"service there, status asked later", true, true,
       R"({"persistent":true,"backend":"secret-service","reason":null})"},
      {"service there, calls while the check runs", true, false,
       R"({"persistent":true,"backend":"secret-service","reason":null})"},
      {"service missing", false, true, R"({"persistent":false,"backend":"secret-service","reason":"memory_only"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keyring(c.up);
    auto backend = platform::make_secret_service_store();
    SessionStore store(*backend);
    auto opened = store.open_ahead();
    if (c.wait) opened.wait();
    const std::string blob = std::string(R"({"case":")") + c.name + "\"}";
    if (c.up) {
      EXPECT_TRUE(store.set(blob).has_value());
      EXPECT_EQ(store.get().value(), blob);
    } else {
      EXPECT_EQ(secure_error_word(store.get().error()), "unavailable");
    }
    EXPECT_EQ(to_json_text(secure_status_json(store.status())), c.status);
    opened.wait();
    if (c.up) {
      EXPECT_EQ(store.get().value(), blob) << "the check left the session alone";
      EXPECT_EQ(test::entry_count("probe"), 0) << "the check's entry is gone again";
      EXPECT_TRUE(store.clear().has_value());
    }
  }
}

}  // namespace
}  // namespace qelvo
