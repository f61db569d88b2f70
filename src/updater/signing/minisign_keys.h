#pragma once
// minisign's key files: Ed25519 keys named by a random 8-byte key id.
//
// Public key: "untrusted comment: ..." then base64 of "Ed" | key id (8) |
// public key (32). Secret key: a comment line then base64 of "Ed" | kdf
// ("Sc" for scrypt, two zero bytes for none) | "B2" | salt (32) | opslimit
// (u64 LE) | memlimit (u64 LE) | key id (8) | secret key (64) | checksum (32),
// the last 104 bytes XORed with scrypt(password, salt, opslimit, memlimit)
// when encrypted; checksum = BLAKE2b-256("Ed" | key id | secret key).

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "secret_bytes.h"

namespace tallemor {

using KeyId = std::array<std::uint8_t, 8>;

// A key file or key text that can't be used; the message says why in plain words.
class KeyError : public Error {
 public:
  using Error::Error;
};

// The password of an encrypted secret key is wrong (or the key is damaged).
class WrongPasswordError : public KeyError {
 public:
  using KeyError::KeyError;
};

struct PublicKey {
  KeyId id{};
  std::array<std::uint8_t, 32> key{};
  bool operator==(const PublicKey&) const = default;
};

// The key id as minisign prints it: 16 capital hex digits, most significant first.
std::string key_id_text(const KeyId& id);

// A public key from its base64 line, or from a whole .pub file's text (the
// line after the comment). Throws KeyError.
PublicKey parse_public_key(std::string_view text);
// Public keys separated by commas (the launcher's updatePublicKey: more than
// one while keys are rotated). Blanks around each are ignored; an empty list
// or an empty item is refused. Throws KeyError naming the item.
std::vector<PublicKey> parse_public_key_list(std::string_view text);

// The base64 line, and a whole .pub file's text.
std::string public_key_line(const PublicKey& key);
std::string public_key_file_text(const PublicKey& key);

class SecretKey {
 public:
  const KeyId& id() const { return id_; }
  // Ed25519's 64-byte secret key (seed and public key).
  const SecretBytes& bytes() const { return bytes_; }
  PublicKey public_key() const;

  // A new random key pair.
  static SecretKey generate();
  // Throws KeyError (WrongPasswordError for an encrypted key whose checksum
  // doesn't match). `password` is ignored for a key that isn't encrypted.
  static SecretKey parse(std::string_view file_text, const SecretBytes& password);

 private:
  SecretKey(const KeyId& id, SecretBytes bytes) : id_(id), bytes_(std::move(bytes)) {}
  KeyId id_;
  SecretBytes bytes_;
};

// Whether a secret key file's text holds an encrypted key; throws KeyError
// when it isn't a secret key file at all.
bool secret_key_is_encrypted(std::string_view file_text);

// The secret key file's text; encrypted with scrypt (minisign's limits for new
// keys) unless `password` is empty.
SecretBytes secret_key_file_text(const SecretKey& key, const SecretBytes& password);

// Writes the secret and the public key file, refusing (KeyError) when either
// exists already; the secret key file is readable by its owner only. Nothing
// is left behind on failure.
void write_new_key_files(const std::filesystem::path& public_file, const std::filesystem::path& secret_file,
                         const SecretKey& key, const SecretBytes& password);

}  // namespace tallemor
