// Entries of the system's secret store, one value per key under the
// application's service name.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qelvo::platform {

enum class SecretStoreError {
  Unavailable,  // the store cannot be reached at all
  Failed,       // the store answered but refused or failed the operation
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored bytes, or none when the key has no entry.
  virtual std::expected<std::optional<std::string>, SecretStoreError> get(std::string_view key) = 0;
  // Creates the entry or replaces its value.
  virtual std::expected<void, SecretStoreError> set(std::string_view key, std::string_view bytes) = 0;
  // Success also when the key has no entry.
  virtual std::expected<void, SecretStoreError> remove(std::string_view key) = 0;
};

// The name the session-store status reports for the store below.
inline constexpr std::string_view kSecretServiceBackend = "secret-service";

// The freedesktop Secret Service on the session bus (libsecret). Every call
// connects anew; nothing is cached between calls. Entries carry the
// attributes service = the application identifier and key = the key, and
// are written to the default collection. A locked collection is a failure:
// the store never asks the user to unlock it.
std::unique_ptr<SecretStore> make_secret_service_store();

}  // namespace qelvo::platform
