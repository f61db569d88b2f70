/*
 * Derives hashes and draws salts through Windows' CNG, and compares buffers with a loop of its
 * own. Failed calls become std::runtime_error, and the algorithm handle is closed on every way out
 * of the derivation.
 */
#include <windows.h>
// bcrypt.h needs windows.h first.
#include <bcrypt.h>

#include <memory>
#include <stdexcept>

#include "password_crypto.h"

namespace tallemor::reference {

namespace {

struct AlgorithmCloser {
  void operator()(void* handle) const { BCryptCloseAlgorithmProvider(handle, 0); }
};
using Algorithm = std::unique_ptr<void, AlgorithmCloser>;

// NTSTATUS is signed: negative values are warnings and errors, zero and above are success.
bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

std::vector<unsigned char> pbkdf2_sha256(const std::string& password, const std::vector<unsigned char>& salt,
                                         int iterations, std::size_t length) {
  BCRYPT_ALG_HANDLE raw = nullptr;
  // PBKDF2 needs a handle opened for HMAC; a plain SHA-256 handle would make the derivation below
  // fail.
  if (!succeeded(BCryptOpenAlgorithmProvider(&raw, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    throw std::runtime_error("PBKDF2 failed: no HMAC-SHA256");
  }
  // Takes ownership only once opening has succeeded, so the throw further down still closes the
  // handle.
  const Algorithm hmac(raw);
  std::vector<unsigned char> out(length);
  // The API takes non-const buffers it only reads.
  std::string password_copy = password;
  std::vector<unsigned char> salt_copy = salt;
  if (!succeeded(BCryptDeriveKeyPBKDF2(hmac.get(), reinterpret_cast<PUCHAR>(password_copy.data()),
                                       static_cast<ULONG>(password_copy.size()), salt_copy.data(),
                                       static_cast<ULONG>(salt_copy.size()), static_cast<ULONGLONG>(iterations),
                                       out.data(), static_cast<ULONG>(out.size()), 0))) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return out;
}

std::vector<unsigned char> random_bytes(std::size_t count) {
  std::vector<unsigned char> out(count);
  // The null algorithm handle is valid only together with the system-preferred flag.
  if (!succeeded(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    throw std::runtime_error("no random bytes for a password salt");
  }
  return out;
}

bool equal_in_constant_time(const unsigned char* a, const unsigned char* b, std::size_t size) {
  // volatile keeps the compiler from stopping at the first difference.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // XOR leaves bits set where the bytes differ and OR keeps them: 0x41 against 0x43 adds 0x02,
    // which no later byte can clear.
    difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

}  // namespace tallemor::reference
