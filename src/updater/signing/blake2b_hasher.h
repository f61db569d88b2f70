#pragma once
// BLAKE2b with a 32-byte output, unkeyed (what `b2sum -l 256` prints): the
// hash of every file in a release's manifest. Fed chunk by chunk, so a file
// is hashed while it is read or written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <sodium.h>

namespace tallemor {

using Blake2b256 = std::array<std::uint8_t, 32>;

class Blake2b256Hasher {
 public:
  Blake2b256Hasher();
  ~Blake2b256Hasher();
  Blake2b256Hasher(const Blake2b256Hasher&) = delete;
  Blake2b256Hasher& operator=(const Blake2b256Hasher&) = delete;

  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The hash of everything fed so far; the hasher starts over afterwards.
  Blake2b256 finish();

 private:
  void start();
  crypto_generichash_state state_;
};

Blake2b256 blake2b_256(std::string_view bytes);

}  // namespace tallemor
