// A private Secret Service for tests: its own session bus and an unlocked
// gnome-keyring in a temporary home, so the user's own keyring is never
// touched. Register it once per test program:
//
//   const auto* secret_service_env =
//       testing::AddGlobalTestEnvironment(new qelvo::test::SecretServiceEnvironment);
//
// With `false` only the bus starts; `start_keyring` brings the service.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace qelvo::test {

class SecretServiceEnvironment : public ::testing::Environment {
 public:
  explicit SecretServiceEnvironment(bool with_keyring = true) : with_keyring_(with_keyring) {}
  void SetUp() override;
  void TearDown() override;

  // The temporary home the bus and the keyring live in.
  static const std::filesystem::path& home();

 private:
  bool with_keyring_;
};

// Starts the keyring on the bus and waits until it serves its unlocked
// default collection; the entries of an earlier start are there again.
void start_keyring();
// Ends the keyring; the service is gone from the bus until the next start.
void stop_keyring();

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
