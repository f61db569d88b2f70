#include "credential_store.h"

namespace tallemor {

namespace {

std::unique_ptr<CredentialStore>& process_store() {
  static std::unique_ptr<CredentialStore> store;
  return store;
}

}  // namespace

CredentialStore& default_credential_store() {
  auto& store = process_store();
  if (!store) {
    store = make_platform_credential_store();
  }
  return *store;
}

std::unique_ptr<CredentialStore> replace_default_credential_store(std::unique_ptr<CredentialStore> store) {
  // The previous store may be empty when none was used yet; an empty
  // replacement brings the platform's store back on next use.
  process_store().swap(store);
  return store;
}

}  // namespace tallemor
