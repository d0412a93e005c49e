// Entries of the system's secret store, one value per key under the
// application's service name.
#pragma once

#include <expected>
#include <functional>
#include <future>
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
  // Starts, on a thread of its own, whatever the first call would otherwise
  // wait for, then runs `then` (when given) on that thread, and returns at
  // once. The future is ready when both are done, whether they worked or not;
  // a store that could not get ready answers its calls as if it had never
  // been asked to. Without a thread, `then` is left to the first calls.
  virtual std::shared_future<void> open_ahead(std::function<void()> then = {});
};

// The name the session-store status reports for the store below.
inline constexpr std::string_view kSecretServiceBackend = "secret-service";

// The freedesktop Secret Service on the session bus (libsecret). The store
// keeps one connection with its open transfer session, made by `open_ahead`
// or by the first call; a call that fails on the kept connection (the service
// may have ended or been restarted since) is made once more on a new one,
// whose answer stands. Calls may come from any thread; they run one at a
// time. Entries carry the attributes service = the application identifier
// and key = the key, and are written to the default collection. A locked
// collection is a failure: the store never asks the user to unlock it.
std::unique_ptr<SecretStore> make_secret_service_store();

}  // namespace qelvo::platform
