#include "secret_bytes.h"

#include <sodium.h>

namespace tallemor {

void SecretBytes::wipe() noexcept {
  // sodium_memzero is never optimised away, unlike a plain memset before a free.
  if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
}

void SecretBytes::shrink_to(std::size_t size) {
  if (size >= bytes_.size()) return;
  sodium_memzero(bytes_.data() + size, bytes_.size() - size);
  bytes_.resize(size);
}

}  // namespace tallemor
