// A private Secret Service for tests: its own session bus and an unlocked
// gnome-keyring in a temporary home, so the user's own keyring is never
// touched. Register it once per test program:
//
//   const auto* secret_service_env =
//       testing::AddGlobalTestEnvironment(new qelvo::test::SecretServiceEnvironment);
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace qelvo::test {

class SecretServiceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  // The temporary home the bus and the keyring live in.
  static const std::filesystem::path& home();
};

// Direct access to the service, beside the store under test. Entries are the
// application's: attributes service = the identifier, key = `key`.
void plant_entry(std::string_view key, std::string_view bytes);
// How many items the service holds for the key, locked ones included.
int entry_count(std::string_view key);
// The label and attribute table of the key's item, as "label|name=value,..."
// with the attribute names sorted.
std::string entry_layout(std::string_view key);
// Locks the default collection (it stays locked: no prompt can unlock it).
void lock_default_collection();

}  // namespace qelvo::test
