/*
 * Wraps libsodium's text codecs in standard strings and vectors. The encoders make room for the
 * NUL that libsodium writes and then drop it; the decoders return nothing unless the whole text
 * was valid.
 */
#include "encoded_text.h"

#include <sodium.h>

#include "sodium_ready.h"

namespace tallemor {

std::string to_hex(std::span<const std::uint8_t> bytes) {
  // Three bytes need 7 characters here, 6 digits and the NUL.
  std::string text(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  text.pop_back();
  return text;
}

std::optional<std::vector<std::uint8_t>> from_lowercase_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  // libsodium takes no null buffer, which an empty vector may hand it.
  if (text.empty()) return std::vector<std::uint8_t>{};
  // sodium_hex2bin accepts capitals too, so they are refused here; each value thus has one
  // spelling.
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(text.size() / 2);
  std::size_t length = 0;
  if (sodium_hex2bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr) != 0 ||
      length != bytes.size()) {
    return std::nullopt;
  }
  return bytes;
}

std::string to_base64(std::span<const std::uint8_t> bytes) {
  ensure_sodium_ready();
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return text;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  ensure_sodium_ready();
  // Room for a rounded-up count of groups, since too small a buffer would fail the decoding: 56
  // characters get 45 bytes, of which up to 42 are used.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given `end`, libsodium stops at a foreign character without failing, so the comparison below
  // is what refuses trailing text.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace tallemor
