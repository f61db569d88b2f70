// Saved passwords in the Secret Service (GNOME Keyring, KWallet and the
// like) through libsecret: one item per account under the launcher's schema.

#include "credential_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace tallemor {

namespace {

const SecretSchema* launcher_schema() {
  static const SecretSchema schema = {
      "net.tallemor.Launcher.Password",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
  };
  return &schema;
}

struct ObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
struct SecretValueUnref {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
struct ObjectListFree {
  void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};

using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ObjectListPtr = std::unique_ptr<GList, ObjectListFree>;

// Receives a GError from a libsecret call and frees it.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ~ErrorSlot() {
    if (error_ != nullptr) g_error_free(error_);
  }
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;

  GError** out() noexcept { return &error_; }
  bool failed() const noexcept { return error_ != nullptr; }

  // `what` names the operation; GLib's message says why. Neither ever holds
  // the password.
  [[noreturn]] void raise(const std::string& what) const {
    std::string reason = error_ != nullptr && error_->message != nullptr ? error_->message : "unknown error";
    throw CredentialStoreError(what + ": " + reason);
  }

 private:
  GError* error_ = nullptr;
};

// The strings must outlive the table: it only points at them.
HashTablePtr make_attributes(const std::string& service, const std::string* account) {
  HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  if (account != nullptr) {
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account->c_str()));
  }
  return table;
}

// The encrypted session that carries secrets costs a key exchange on both
// sides, so a connection that only looks for entries goes without one.
ServicePtr connect_service(const char* what, SecretServiceFlags flags = SECRET_SERVICE_OPEN_SESSION) {
  ErrorSlot error;
  ServicePtr service(secret_service_get_sync(flags, nullptr, error.out()));
  if (!service) {
    error.raise(what);
  }
  return service;
}

class SecretServiceCredentialStore : public CredentialStore {
 public:
  explicit SecretServiceCredentialStore(std::string service_name) : service_name_(std::move(service_name)) {}

  std::map<std::string, std::string> read_all() override {
    const char* what = "Could not read the saved passwords from the Secret Service";
    ServicePtr service = connect_service(what, SECRET_SERVICE_NONE);
    HashTablePtr attributes = make_attributes(service_name_, nullptr);
    ErrorSlot error;
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    ObjectListPtr items(
        secret_service_search_sync(service.get(), launcher_schema(), attributes.get(), flags, nullptr, error.out()));
    if (error.failed()) {
      error.raise(what);
    }
    for (GList* node = items.get(); node != nullptr; node = node->next) {
      // Leaving out an entry the keyring kept locked would let the next save
      // delete it, so a locked or unreadable entry fails the whole read.
      if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) {
        throw CredentialStoreError(std::string(what) + ": the keyring holding them is locked");
      }
    }
    // Only entries found make the session and the secrets' transfer worth it.
    if (items && (!secret_service_ensure_session_sync(service.get(), nullptr, error.out()) ||
                  !secret_item_load_secrets_sync(items.get(), nullptr, error.out()))) {
      error.raise(what);
    }
    std::map<std::string, std::string> entries;
    for (GList* node = items.get(); node != nullptr; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      HashTablePtr item_attributes(secret_item_get_attributes(item));
      const auto* account =
          static_cast<const char*>(g_hash_table_lookup(item_attributes.get(), "account"));
      if (account == nullptr) {
        continue;
      }
      SecretValuePtr secret(secret_item_get_secret(item));
      if (!secret) {
        throw CredentialStoreError(std::string(what) + ": the secret of an entry could not be loaded");
      }
      gsize length = 0;
      const gchar* bytes = secret_value_get(secret.get(), &length);
      entries[account] = std::string(bytes, length);
    }
    return entries;
  }

  void write(const std::string& account, const std::string& password) override {
    const char* what = "Could not save a password in the Secret Service";
    ServicePtr service = connect_service(what);
    HashTablePtr attributes = make_attributes(service_name_, &account);
    SecretValuePtr secret(
        secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
    std::string label = "Tallemor Launcher password for " + account;
    ErrorSlot error;
    gboolean stored = secret_service_store_sync(service.get(), launcher_schema(), attributes.get(),
                                                SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr,
                                                error.out());
    if (!stored || error.failed()) {
      error.raise(what);
    }
  }

  void remove(const std::string& account) override {
    const char* what = "Could not remove a saved password from the Secret Service";
    ServicePtr service = connect_service(what);
    HashTablePtr attributes = make_attributes(service_name_, &account);
    ErrorSlot error;
    // FALSE without an error means there was nothing to remove.
    secret_service_clear_sync(service.get(), launcher_schema(), attributes.get(), nullptr, error.out());
    if (error.failed()) {
      error.raise(what);
    }
  }

 private:
  std::string service_name_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_platform_credential_store(const std::string& service_name) {
  return std::make_unique<SecretServiceCredentialStore>(service_name);
}

}  // namespace tallemor
