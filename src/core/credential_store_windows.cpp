// Saved passwords in the Windows Credential Manager: one generic credential
// per account, the account as its user name, the password kept as UTF-16.
//
// Credential names compare without regard to letter case, while account
// emails are kept exactly as typed (as on every platform): the name
// "<service>:<account> #<hash of the exact account>" keeps "A@x.com" and
// "a@x.com" apart instead of letting one overwrite the other.

#include "credential_store.h"

#include "system_error_text.h"

#include <windows.h>
#include <wincred.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace tallemor {

namespace {

// One CredFree releases the whole block CredEnumerateW returns, both the pointer array and the
// credentials it points to, so entries must not be freed singly.
struct CredFreeDeleter {
  void operator()(void* buffer) const noexcept { CredFree(buffer); }
};

// Takes the code as an argument, so callers read GetLastError before building the message can
// change it.
[[noreturn]] void fail(const std::string& what, DWORD error_code) {
  throw CredentialStoreError(what + ": " + system_error_category().message(static_cast<int>(error_code)));
}

std::wstring widen(std::string_view text, const std::string& what) {
  if (text.empty()) return {};
  // This first call measures and the second fills. The flag makes malformed UTF-8 an error instead
  // of turning it into replacement characters. With an explicit length, no terminator is counted.
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
  if (length <= 0) {
    fail(what, GetLastError());
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view text, const std::string& what) {
  if (text.empty()) return {};
  int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
  if (length <= 0) {
    fail(what, GetLastError());
  }
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

// Clears a password copy before its memory is released.
class WipedWideString {
 public:
  explicit WipedWideString(std::wstring text) : text_(std::move(text)) {}
  ~WipedWideString() { SecureZeroMemory(text_.data(), text_.size() * sizeof(wchar_t)); }
  WipedWideString(const WipedWideString&) = delete;
  WipedWideString& operator=(const WipedWideString&) = delete;
  // Fill or read the buffer in place: growing it could reallocate and leave the old copy unwiped,
  // since the destructor clears the current buffer.
  std::wstring& get() noexcept { return text_; }

 private:
  std::wstring text_;
};

// FNV-1a over the account's UTF-8 bytes: stable across runs and builds.
std::wstring account_tag(std::string_view account) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // The unsigned type matters: a byte of 0x80 or more in a signed char would be sign-extended and
  // change the upper bits of the hash.
  for (unsigned char byte : account) {
    hash = (hash ^ byte) * 0x100000001b3ull;
  }
  wchar_t tag[17];
  std::swprintf(tag, 17, L"%016llx", static_cast<unsigned long long>(hash));
  return tag;
}

class CredentialManagerStore : public CredentialStore {
 public:
  explicit CredentialManagerStore(const std::string& service_name)
      : prefix_(widen(service_name, "The credential service name is not valid text") + L":") {}

  std::map<std::string, std::string> read_all() override {
    const std::string what = "Could not read the saved passwords from the Credential Manager";
    std::wstring filter = prefix_ + L"*";
    DWORD count = 0;
    PCREDENTIALW* raw = nullptr;
    if (!CredEnumerateW(filter.c_str(), 0, &count, &raw)) {
      DWORD error_code = GetLastError();
      // No match is reported as an error, not as a count of zero; here it means an empty store.
      if (error_code == ERROR_NOT_FOUND) {
        return {};
      }
      fail(what, error_code);
    }
    // Owns the block from here on, so a throw from narrow below still frees it; `raw` stays valid
    // for the loop.
    std::unique_ptr<PCREDENTIALW, CredFreeDeleter> credentials(raw);
    std::map<std::string, std::string> entries;
    for (DWORD i = 0; i < count; ++i) {
      const CREDENTIALW& credential = *raw[i];
      if (credential.Type != CRED_TYPE_GENERIC || credential.TargetName == nullptr || credential.UserName == nullptr) {
        continue;
      }
      // Only names this store would give its own accounts: the filter
      // matches without regard to case, and other programs' entries stay.
      std::string account = narrow(credential.UserName, what);
      if (credential.TargetName != target_of(account, what)) {
        continue;
      }
      // The blob size is in bytes: 12 bytes make 6 UTF-16 units, and an odd last byte is dropped.
      // No terminator is expected.
      WipedWideString secret(std::wstring(credential.CredentialBlobSize / sizeof(wchar_t), L'\0'));
      if (!secret.get().empty()) {
        std::memcpy(secret.get().data(), credential.CredentialBlob, secret.get().size() * sizeof(wchar_t));
      }
      entries[account] = narrow(secret.get(), what);
    }
    return entries;
  }

  void write(const std::string& account, const std::string& password) override {
    const std::string what = "Could not save a password in the Credential Manager";
    // CREDENTIALW holds bare pointers, so these strings must stay alive and unchanged until
    // CredWriteW returns.
    std::wstring wide_account = widen(account, what);
    std::wstring target = target_of(account, what);
    std::wstring comment = widen("Tallemor Launcher password for " + account, what);
    WipedWideString secret(widen(password, what));

    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.Comment = comment.data();
    // Counted in bytes without a terminator, as read_all expects: a password of 6 units gives 12.
    credential.CredentialBlobSize = static_cast<DWORD>(secret.get().size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(secret.get().data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.UserName = wide_account.data();
    // An existing credential with the same target and type is overwritten, so saving again
    // replaces the password.
    if (!CredWriteW(&credential, 0)) {
      fail(what, GetLastError());
    }
  }

  void remove(const std::string& account) override {
    const std::string what = "Could not remove a saved password from the Credential Manager";
    std::wstring target = target_of(account, what);
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
      DWORD error_code = GetLastError();
      // An account with no saved password counts as removed, so repeated calls succeed.
      if (error_code != ERROR_NOT_FOUND) {
        fail(what, error_code);
      }
    }
  }

 private:
  std::wstring target_of(const std::string& account, const std::string& what) const {
    return prefix_ + widen(account, what) + L" #" + account_tag(account);
  }

  std::wstring prefix_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_platform_credential_store(const std::string& service_name) {
  return std::make_unique<CredentialManagerStore>(service_name);
}

}  // namespace tallemor
