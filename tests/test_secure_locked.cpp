// The session store when the keyring's collection is locked.
#include <gtest/gtest.h>

#include "host/session_store.hpp"
#include "support/secret_service.hpp"

namespace qelvo {
namespace {

const auto* const secret_service_env = testing::AddGlobalTestEnvironment(new test::SecretServiceEnvironment);

TEST(SecureStoreLocked, FailsWithoutLosingTheSession) {
  auto backend = platform::make_secret_service_store();
  SessionStore store(*backend);
  ASSERT_TRUE(store.set(R"({"v":1})").has_value());
  test::lock_default_collection();

  // A store that cannot answer now keeps the session for a later start.
  auto got = store.get();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), SecureError::ReadFailed);
  EXPECT_EQ(test::entry_count("session"), 1);

  auto set = store.set("{}");
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error(), SecureError::WriteFailed);

  auto status = secure_status_json(store.status());
  EXPECT_EQ(to_json_text(status), R"({"persistent":false,"backend":"secret-service","reason":"write_failed"})");
  EXPECT_EQ(test::entry_count("probe"), 0);
  EXPECT_EQ(to_json_text(secure_status_json(store.status())), to_json_text(status));
}

}  // namespace
}  // namespace qelvo
