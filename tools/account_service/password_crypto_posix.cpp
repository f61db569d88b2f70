/*
 * Derives hashes, draws salts and compares buffers through OpenSSL. A failed derivation or random
 * draw becomes a std::runtime_error, so callers don't receive a buffer that was never properly
 * filled.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "password_crypto.h"

namespace tallemor::reference {

std::vector<unsigned char> pbkdf2_sha256(const std::string& password, const std::vector<unsigned char>& salt,
                                         int iterations, std::size_t length) {
  std::vector<unsigned char> out(length);
  // OpenSSL reports success as exactly 1. The derived length is taken from out, which is why it is
  // sized beforehand.
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                        out.data()) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return out;
}

std::vector<unsigned char> random_bytes(std::size_t count) {
  std::vector<unsigned char> out(count);
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    throw std::runtime_error("no random bytes for a password salt");
  }
  return out;
}

bool equal_in_constant_time(const unsigned char* a, const unsigned char* b, std::size_t size) {
  return CRYPTO_memcmp(a, b, size) == 0;
}

}  // namespace tallemor::reference
