#pragma once
// Secret material (a secret key, a password) in a buffer of fixed size that is
// wiped when its owner lets go of it, so no copy lingers in freed memory.

#include <cstddef>
#include <string_view>
#include <vector>

namespace tallemor {

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  SecretBytes(const unsigned char* data, std::size_t size) : bytes_(data, data + size) {}
  ~SecretBytes() { wipe(); }
  SecretBytes(SecretBytes&& other) noexcept = default;
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::move(other.bytes_);
    }
    return *this;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

  // Keeps the first `size` bytes and wipes the rest (never grows).
  void shrink_to(std::size_t size);

 private:
  void wipe() noexcept;
  // Never resized upwards, so the buffer is never moved behind the owner's back.
  std::vector<unsigned char> bytes_;
};

}  // namespace tallemor
