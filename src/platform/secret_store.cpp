#include "platform/secret_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "app_config.hpp"

namespace qelvo::platform {
namespace {

const SecretSchema* entry_schema() {
  static const SecretSchema schema = {"dev.korumex.qelvoinstaller.Entry",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, ObjectUnref>;

struct Attributes {
  std::string service{config::identifier};
  std::string key;
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  explicit Attributes(std::string_view k) : key(k) {
    g_hash_table_insert(table, const_cast<char*>("service"), service.data());
    g_hash_table_insert(table, const_cast<char*>("key"), key.data());
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

struct ItemList {
  GList* items = nullptr;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// A new connection to the service with an open transfer session.
std::expected<GPtr<SecretService>, SecretStoreError> connect() {
  GError* error = nullptr;
  SecretService* service =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) {
    g_clear_error(&error);
    return std::unexpected(SecretStoreError::Unavailable);
  }
  return GPtr<SecretService>(service);
}

// Every item of the key, locked ones included; never unlocks.
std::expected<void, SecretStoreError> search(SecretService* service, const Attributes& attrs, ItemList& out) {
  GError* error = nullptr;
  out.items = secret_service_search_sync(service, entry_schema(), attrs.table, SECRET_SEARCH_ALL, nullptr, &error);
  if (error != nullptr) {
    g_clear_error(&error);
    return std::unexpected(SecretStoreError::Failed);
  }
  return {};
}

std::expected<std::optional<std::string>, SecretStoreError> get_on(SecretService* service, std::string_view key) {
  Attributes attrs(key);
  ItemList found;
  if (auto s = search(service, attrs, found); !s) return std::unexpected(s.error());
  if (found.items == nullptr) return std::optional<std::string>{};
  auto* item = static_cast<SecretItem*>(found.items->data);
  if (secret_item_get_locked(item)) return std::unexpected(SecretStoreError::Failed);
  GError* error = nullptr;
  if (!secret_item_load_secret_sync(item, nullptr, &error)) {
    g_clear_error(&error);
    return std::unexpected(SecretStoreError::Failed);
  }
  SecretValue* value = secret_item_get_secret(item);
  if (value == nullptr) return std::unexpected(SecretStoreError::Failed);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string copy(bytes, length);
  secret_value_unref(value);
  return std::optional<std::string>(std::move(copy));
}

// Shown by keyring managers: the key and the service, as "session.<identifier>".
std::string entry_label(std::string_view key) {
  std::string label(key);
  label += '.';
  label += config::identifier;
  return label;
}

std::expected<void, SecretStoreError> set_on(SecretService* service, std::string_view key, std::string_view bytes) {
  GError* error = nullptr;
  GPtr<SecretCollection> collection(
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
  if (!collection || secret_collection_get_locked(collection.get())) {
    g_clear_error(&error);
    return std::unexpected(SecretStoreError::Failed);
  }
  Attributes attrs(key);
  const std::string label = entry_label(key);
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  GPtr<SecretItem> item(secret_item_create_sync(collection.get(), entry_schema(), attrs.table, label.c_str(), value,
                                                SECRET_ITEM_CREATE_REPLACE, nullptr, &error));
  secret_value_unref(value);
  if (!item) {
    g_clear_error(&error);
    return std::unexpected(SecretStoreError::Failed);
  }
  return {};
}

std::expected<void, SecretStoreError> remove_on(SecretService* service, std::string_view key) {
  Attributes attrs(key);
  ItemList found;
  if (auto s = search(service, attrs, found); !s) return std::unexpected(s.error());
  for (GList* l = found.items; l != nullptr; l = l->next) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &error)) {
      g_clear_error(&error);
      return std::unexpected(SecretStoreError::Failed);
    }
  }
  return {};
}

// The kept connection, shared with a thread that opens it ahead (which may
// outlive the store).
struct Connection {
  std::mutex mutex;
  GPtr<SecretService> service;  // under `mutex`
};

class SecretServiceStore final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, SecretStoreError> get(std::string_view key) override {
    return on_service([key](SecretService* s) { return get_on(s, key); });
  }

  std::expected<void, SecretStoreError> set(std::string_view key, std::string_view bytes) override {
    return on_service([key, bytes](SecretService* s) { return set_on(s, key, bytes); });
  }

  std::expected<void, SecretStoreError> remove(std::string_view key) override {
    return on_service([key](SecretService* s) { return remove_on(s, key); });
  }

  std::shared_future<void> open_ahead(std::function<void()> then) override {
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> ready = done->get_future().share();
    try {
      std::thread([connection = connection_, done, then = std::move(then)] {
        {
          std::lock_guard lock(connection->mutex);
          if (!connection->service) {
            if (auto service = connect()) connection->service = std::move(*service);
          }
        }
        if (then) then();
        done->set_value();
      }).detach();
    } catch (const std::system_error&) {
      // No thread: the first call connects, as it would have anyway.
      done->set_value();
    }
    return ready;
  }

 private:
  // Runs `op` on the kept connection, or on a new one when there is none or
  // the kept one failed it; a new connection that opens is kept.
  template <class Op>
  auto on_service(Op op) -> decltype(op(nullptr)) {
    std::lock_guard lock(connection_->mutex);
    if (connection_->service) {
      if (auto r = op(connection_->service.get())) return r;
      connection_->service.reset();
    }
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    connection_->service = std::move(*service);
    return op(connection_->service.get());
  }

  std::shared_ptr<Connection> connection_ = std::make_shared<Connection>();
};

}  // namespace

std::shared_future<void> SecretStore::open_ahead(std::function<void()>) {
  std::promise<void> done;
  done.set_value();
  return done.get_future().share();
}

std::unique_ptr<SecretStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace qelvo::platform
