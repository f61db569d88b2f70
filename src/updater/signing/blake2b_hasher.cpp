/*
 * Wraps libsodium's incremental BLAKE2b: the constructor readies the library and starts a state,
 * update feeds it, and finish takes the hash and starts again, so one hasher can serve several
 * inputs in turn.
 */
#include "blake2b_hasher.h"

#include "errors.h"
#include "sodium_ready.h"

namespace tallemor {

Blake2b256Hasher::Blake2b256Hasher() {
  ensure_sodium_ready();
  start();
}

Blake2b256Hasher::~Blake2b256Hasher() { sodium_memzero(&state_, sizeof state_); }

void Blake2b256Hasher::start() {
  if (crypto_generichash_init(&state_, nullptr, 0, Blake2b256{}.size()) != 0) {
    throw Error("BLAKE2b could not be started.");
  }
}

void Blake2b256Hasher::update(const void* data, std::size_t size) {
  crypto_generichash_update(&state_, static_cast<const unsigned char*>(data), size);
}

Blake2b256 Blake2b256Hasher::finish() {
  Blake2b256 hash;
  crypto_generichash_final(&state_, hash.data(), hash.size());
  // libsodium doesn't accept more data in a finalised state, so a new one begins here.
  start();
  return hash;
}

Blake2b256 blake2b_256(std::string_view bytes) {
  Blake2b256Hasher hasher;
  hasher.update(bytes);
  return hasher.finish();
}

}  // namespace tallemor
