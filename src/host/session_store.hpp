// The page's sign-in session record in the system's secret store, and the
// one-time check whether stored entries persist.
#pragma once

#include <cstdint>
#include <expected>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.hpp"
#include "util/json.hpp"

namespace qelvo {

enum class SecureError : std::uint8_t {
  Unavailable = 0,
  ReadFailed = 1,
  WriteFailed = 2,
  DeleteFailed = 3,
  TooLarge = 4,
  Invalid = 5,
};

// The code word the page receives.
std::string_view secure_error_word(SecureError e);

// The largest value a store entry holds, in bytes.
inline constexpr std::size_t kMaxSecretBytes = 2560;

// Exactly one JSON object, optionally surrounded by space, TAB, LF or CR;
// containers nest at most 127 levels deep, the outer object included.
bool is_one_json_object(std::string_view text);

struct SecureStatus {
  bool persistent = false;
  std::optional<std::string> reason;  // "memory_only", "write_failed", "readback_failed"
};

// {"persistent", "backend", "reason"} in that order.
Json secure_status_json(const SecureStatus& status);

// The entry keys.
inline constexpr std::string_view kSessionKey = "session";
inline constexpr std::string_view kLegacyTokenKey = "access_token";
inline constexpr std::string_view kProbeKey = "probe";

class SessionStore {
 public:
  explicit SessionStore(platform::SecretStore& store) : store_(store) {}

  // The stored session text, or none. Only a stored value that is not UTF-8
  // is removed; a store that fails to answer leaves the entry in place.
  std::expected<std::optional<std::string>, SecureError> get();
  // Stores the value byte for byte after the size and object checks.
  std::expected<void, SecureError> set(std::string_view value);
  // Removes the session and the legacy token.
  std::expected<void, SecureError> clear();
  // Computed by the first call, the same answer afterwards.
  SecureStatus status();
  // Gets the store ready for the first calls without waiting for it: opens
  // the connection and finds the status on a thread of its own, so that the
  // page's first `status()` finds its answer made. The future is ready when
  // that is done, whether it worked or not.
  std::shared_future<void> open_ahead();

 private:
  std::expected<std::optional<std::string>, SecureError> read(std::string_view key);
  std::expected<void, SecureError> write(std::string_view key, std::string_view bytes);
  std::expected<void, SecureError> remove(std::string_view key);
  SecureStatus probe();

  platform::SecretStore& store_;
  std::once_flag status_once_;
  SecureStatus status_;
};

// The process-wide store over the Secret Service.
SessionStore& session_store();

}  // namespace qelvo
