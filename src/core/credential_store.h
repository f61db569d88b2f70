#pragma once
// The platform's credential store, holding one saved password per account.

#include <map>
#include <memory>
#include <string>

#include "errors.h"

namespace tallemor {

// The store cannot be reached or refused an operation (no Secret Service,
// locked keyring, ...). Never carries a password in its message.
class CredentialStoreError : public Error {
 public:
  using Error::Error;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Every entry of the launcher: account email -> password.
  virtual std::map<std::string, std::string> read_all() = 0;
  // Creates or replaces the entry of `account`.
  virtual void write(const std::string& account, const std::string& password) = 0;
  // Removes the entry of `account`; no entry is fine.
  virtual void remove(const std::string& account) = 0;
};

// Service name under which the launcher's entries are stored.
inline constexpr const char* CREDENTIAL_SERVICE_NAME = "Tallemor Launcher";

// The platform's store for the given service name (libsecret on Linux,
// Credential Manager on Windows).
std::unique_ptr<CredentialStore> make_platform_credential_store(const std::string& service_name = CREDENTIAL_SERVICE_NAME);

// The store this process uses; the platform's store unless replaced.
CredentialStore& default_credential_store();

// Test seam: replaces the process store and returns the previous one.
std::unique_ptr<CredentialStore> replace_default_credential_store(std::unique_ptr<CredentialStore> store);

// An in-memory store, for tests.
class MemoryCredentialStore : public CredentialStore {
 public:
  std::map<std::string, std::string> read_all() override { return entries; }
  void write(const std::string& account, const std::string& password) override { entries[account] = password; }
  void remove(const std::string& account) override { entries.erase(account); }

  std::map<std::string, std::string> entries;
};

}  // namespace tallemor
