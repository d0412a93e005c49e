/*
 * Keeps the session record as one entry of a secret store and maps the store's errors to
 * SecureError. Public calls check values, then go through the private read, write and remove,
 * which keep an unreachable store apart from a failed operation. The persistence status comes from
 * a write, read and remove of a separate probe entry, made once per SessionStore and then kept.
 */
#include "host/session_store.hpp"

#include <fmt/format.h>
#include <chrono>
#include <nlohmann/json.hpp>

#include "util/text.hpp"

namespace qelvo {
namespace {

using platform::SecretStoreError;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Accepts any JSON value while counting how deeply containers nest.
class DepthLimitedSax : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  static constexpr int kMaxDepth = 127;
  // Returning false stops the parse. The outer object is level 1, so the 127th open container
  // passes and the 128th fails.
  bool enter() { return ++depth_ <= kMaxDepth; }
  bool leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

}  // namespace

std::string_view secure_error_word(SecureError e) {
  switch (e) {
    case SecureError::Unavailable: return "unavailable";
    case SecureError::ReadFailed: return "read_failed";
    case SecureError::WriteFailed: return "write_failed";
    case SecureError::DeleteFailed: return "delete_failed";
    case SecureError::TooLarge: return "too_large";
    case SecureError::Invalid: return "invalid";
  }
  return "unavailable";
}

bool is_one_json_object(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_json_space(text[i])) ++i;
  // The parser alone would also accept arrays, numbers and strings, and would skip a leading byte
  // order mark; this test refuses them all. Empty or blank text stops at the size test, before
  // text[i] is read.
  if (i == text.size() || text[i] != '{') return false;
  DepthLimitedSax sax;
  // Strict: only whitespace may follow the object. Comments are not JSON.
  return Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true, false);
}

Json secure_status_json(const SecureStatus& status) {
  Json j = Json::object();
  j["persistent"] = status.persistent;
  j["backend"] = platform::kSecretServiceBackend;
  j["reason"] = status.reason ? Json(*status.reason) : Json(nullptr);
  return j;
}

std::expected<std::optional<std::string>, SecureError> SessionStore::read(std::string_view key) {
  auto r = store_.get(key);
  if (!r)
    return std::unexpected(r.error() == SecretStoreError::Unavailable ? SecureError::Unavailable
                                                                      : SecureError::ReadFailed);
  return std::move(*r);
}

std::expected<void, SecureError> SessionStore::write(std::string_view key, std::string_view bytes) {
  if (bytes.size() > kMaxSecretBytes) return std::unexpected(SecureError::TooLarge);
  auto r = store_.set(key, bytes);
  if (!r)
    return std::unexpected(r.error() == SecretStoreError::Unavailable ? SecureError::Unavailable
                                                                      : SecureError::WriteFailed);
  return {};
}

std::expected<void, SecureError> SessionStore::remove(std::string_view key) {
  auto r = store_.remove(key);
  if (!r)
    return std::unexpected(r.error() == SecretStoreError::Unavailable ? SecureError::Unavailable
                                                                      : SecureError::DeleteFailed);
  return {};
}

std::expected<std::optional<std::string>, SecureError> SessionStore::get() {
  auto stored = read(kSessionKey);
  // A failed read says nothing about the entry itself (the service may just
  // be slow to start), so it stays for the next try.
  if (!stored) return std::unexpected(stored.error());
  // With no session stored, a leftover legacy token is removed as well. The outcome of that
  // removal does not change the answer.
  if (!*stored) {
    (void)remove(kLegacyTokenKey);
    return std::optional<std::string>{};
  }
  // The unreadable entry is dropped, so once the removal works the next call reports no session
  // instead of failing again.
  if (!is_valid_utf8(**stored)) {
    (void)remove(kSessionKey);
    return std::unexpected(SecureError::ReadFailed);
  }
  return std::move(*stored);
}

std::expected<void, SecureError> SessionStore::set(std::string_view value) {
  // Tested before the parse, so an oversized value is TooLarge even when it is not JSON, and the
  // parser sees at most kMaxSecretBytes.
  if (value.size() > kMaxSecretBytes) return std::unexpected(SecureError::TooLarge);
  if (!is_one_json_object(value)) return std::unexpected(SecureError::Invalid);
  return write(kSessionKey, value);
}

std::expected<void, SecureError> SessionStore::clear() {
  (void)remove(kLegacyTokenKey);
  // Only this removal decides the result; a legacy token that could not be removed is not
  // reported.
  return remove(kSessionKey);
}

SecureStatus SessionStore::status() {
  // Callers that arrive while the probe runs, for instance on the open_ahead thread, wait for it
  // to finish. status_ is written only here, so the copy below needs no lock.
  std::call_once(status_once_, [this] { status_ = probe(); });
  return status_;
}

SecureStatus SessionStore::probe() {
  using namespace std::chrono;
  auto since_epoch = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  // The time makes the value differ between runs, so an entry left by an earlier probe does not
  // pass for the one just written.
  const std::string value = fmt::format("probe-{}", since_epoch < 0 ? 0 : since_epoch);
  auto written = write(kProbeKey, value);
  if (!written) {
    // The store could not even be reached: the session lives in memory only.
    return {false, written.error() == SecureError::Unavailable ? "memory_only" : "write_failed"};
  }
  // The entry is removed before the comparison, so a failed read-back also tries to clean up.
  auto back = read(kProbeKey);
  (void)remove(kProbeKey);
  if (!back || !*back || **back != value) return {false, "readback_failed"};
  return {true, std::nullopt};
}

std::shared_future<void> SessionStore::open_ahead() {
  // The callback holds this, so the SessionStore must outlive the work started here.
  return store_.open_ahead([this] { (void)status(); });
}

SessionStore& session_store() {
  // Released on purpose from its owner: the store is never destroyed, so the session's reference
  // to it stays valid even during static destruction.
  static auto* store = platform::make_secret_service_store().release();
  static SessionStore session(*store);
  return session;
}

}  // namespace qelvo
