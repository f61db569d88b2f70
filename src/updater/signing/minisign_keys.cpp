/*
 * Reads minisign key text into checked keys and writes keys back in the same layout. Reading goes
 * from the text to its one base64 line, then to bytes whose size and tags are checked before any
 * field is used. A secret key is then decrypted if need be, and its checksum and its two halves
 * are verified before a SecretKey exists. Writing runs the other way: checksum first, encryption
 * after it, base64 last. Both directions share the offsets below and key_stream, as XORing twice
 * with the same stream restores the bytes.
 */
#include "minisign_keys.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "blake2b_hasher.h"
#include "encoded_text.h"
#include "replace_file.h"
#include "sodium_ready.h"
#include "text.h"

namespace tallemor {

namespace {

constexpr std::string_view COMMENT_PREFIX = "untrusted comment:";
// 42 bytes, which make 56 base64 characters without padding.
constexpr std::size_t PUBLIC_KEY_SIZE = 2 + 8 + 32;

// Layout of a secret key file's bytes.
constexpr std::size_t SALT_AT = 6;
constexpr std::size_t OPSLIMIT_AT = SALT_AT + 32;
constexpr std::size_t MEMLIMIT_AT = OPSLIMIT_AT + 8;
constexpr std::size_t KEY_ID_AT = MEMLIMIT_AT + 8;
constexpr std::size_t SECRET_AT = KEY_ID_AT + 8;
constexpr std::size_t CHECKSUM_AT = SECRET_AT + 64;
// The sums come to: salt at 6, opslimit at 38, memlimit at 46, key id at 54, secret key at 62,
// checksum at 126, and 158 bytes in all. The encrypted part is thus the last 104.
constexpr std::size_t SECRET_KEY_FILE_SIZE = CHECKSUM_AT + 32;
// The encrypted part: key id, secret key and checksum.
constexpr std::size_t ENCRYPTED_SIZE = SECRET_KEY_FILE_SIZE - KEY_ID_AT;

// What minisign asks of scrypt for a new key; a file asking for more is not
// one of its keys, and would only make us spend the memory.
constexpr std::uint64_t NEW_KEY_OPSLIMIT = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE;
constexpr std::uint64_t NEW_KEY_MEMLIMIT = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE;

// The lines are views into `text`, which must outlive them. Blanks and a carriage return at the
// ends are cut off, so files with Windows line ends read the same.
std::vector<std::string_view> non_blank_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.empty()) lines.push_back(line);
    // Must come before the next line: npos + 1 wraps to 0, which would remove nothing and loop for
    // ever on a last line without a newline.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The base64 line of a key file's text, or the text itself when it is just that line.
std::string_view key_line(std::string_view text, std::string_view what) {
  auto lines = non_blank_lines(text);
  // Only a first line can be the comment. Text that has nothing but a comment counts as empty
  // below.
  if (!lines.empty() && lines.front().starts_with(COMMENT_PREFIX)) lines.erase(lines.begin());
  if (lines.empty()) throw KeyError("The " + std::string(what) + " is empty.");
  if (lines.size() > 1) {
    throw KeyError("The " + std::string(what) + " has more than one line after its comment.");
  }
  return lines.front();
}

std::vector<std::uint8_t> key_bytes(std::string_view line, std::string_view what, std::size_t expected_size) {
  auto bytes = from_base64(line);
  if (!bytes) throw KeyError("The " + std::string(what) + " is not base64 text.");
  // The size is checked before the tag, so the two indexes below are within the bytes even for
  // empty input.
  if (bytes->size() != expected_size) {
    throw KeyError("The " + std::string(what) + " has " + std::to_string(bytes->size()) + " bytes instead of " +
                   std::to_string(expected_size) + ".");
  }
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    throw KeyError("The " + std::string(what) + " is not an Ed25519 key of minisign's format.");
  }
  return *bytes;
}

// Builds the value from its last byte down, whatever the byte order of the machine: the bytes 0,
// 1, 0, 0, 0, 0, 0, 0 give 256. write_u64_le is its inverse.
std::uint64_t read_u64_le(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

void write_u64_le(std::uint8_t* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Covers the key id and the secret key in their decrypted form, so a reader must decrypt first and
// a writer must call this before encrypting.
Blake2b256 key_checksum(const KeyId& id, const SecretBytes& secret) {
  Blake2b256Hasher hasher;
  hasher.update("Ed");
  hasher.update(id.data(), id.size());
  hasher.update(secret.data(), secret.size());
  return hasher.finish();
}

// The scrypt stream that the encrypted part is XORed with.
SecretBytes key_stream(const SecretBytes& password, const std::uint8_t* salt, std::uint64_t opslimit,
                       std::uint64_t memlimit) {
  // One stream covers key id, secret key and checksum together, so a wrong password spoils all
  // three and shows up as a checksum that doesn't match.
  SecretBytes stream(ENCRYPTED_SIZE);
  // An empty buffer has no address; scrypt still wants one.
  const char* password_bytes = password.empty() ? "" : reinterpret_cast<const char*>(password.data());
  if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password_bytes, password.size(), salt, opslimit, static_cast<std::size_t>(memlimit)) != 0) {
    throw KeyError("The secret key's password could not be applied (not enough memory for scrypt).");
  }
  return stream;
}

// Holds the decoded file bytes, which hold the (maybe decrypted) secret key.
SecretBytes secret_file_bytes(std::string_view file_text) {
  const std::string_view line = key_line(file_text, "secret key file");
  auto decoded = from_base64(line);
  if (!decoded) throw KeyError("The secret key file is not base64 text.");
  SecretBytes bytes(decoded->data(), decoded->size());
  // from_base64 returns an ordinary vector, so its copy of the key is wiped here, before any of
  // the checks below can throw.
  sodium_memzero(decoded->data(), decoded->size());
  // From here on every offset of the layout is within the bytes, for this function and for its
  // callers.
  if (bytes.size() != SECRET_KEY_FILE_SIZE) {
    throw KeyError("The secret key file has " + std::to_string(bytes.size()) + " bytes instead of " +
                   std::to_string(SECRET_KEY_FILE_SIZE) + ".");
  }
  if (std::memcmp(bytes.data(), "Ed", 2) != 0) {
    throw KeyError("The secret key file does not hold an Ed25519 key of minisign's format.");
  }
  if (std::memcmp(bytes.data() + 4, "B2", 2) != 0) {
    throw KeyError("The secret key file names a checksum other than BLAKE2b.");
  }
  // Bytes 2 and 3 name the password scheme. Since anything but these two forms is refused, callers
  // need only compare with "Sc" to tell whether the key is encrypted.
  const bool scrypt = std::memcmp(bytes.data() + 2, "Sc", 2) == 0;
  const bool plain = bytes.data()[2] == 0 && bytes.data()[3] == 0;
  if (!scrypt && !plain) throw KeyError("The secret key file names an unknown password scheme.");
  return bytes;
}

bool all_zero(const std::uint8_t* bytes, std::size_t size) {
  return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  std::string text;
  char digits[3];
  // The id is stored with its least significant byte first, so it is printed from the back: bytes
  // 01 02 03 04 05 06 07 08 give "0807060504030201".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    std::snprintf(digits, sizeof digits, "%02X", *byte);
    text += digits;
  }
  return text;
}

PublicKey parse_public_key(std::string_view text) {
  const auto bytes = key_bytes(key_line(text, "public key"), "public key", PUBLIC_KEY_SIZE);
  PublicKey key;
  // The id follows the two tag bytes and the key follows the id, at 2 + 8 = 10; key_bytes has made
  // sure of all 42 bytes.
  std::copy_n(bytes.begin() + 2, key.id.size(), key.id.begin());
  std::copy_n(bytes.begin() + 10, key.key.size(), key.key.begin());
  return key;
}

std::vector<PublicKey> parse_public_key_list(std::string_view text) {
  std::vector<PublicKey> keys;
  std::size_t position = 1;
  // Runs at least once, so empty text fails as item 1. A trailing comma fails too: "key," leaves
  // an empty item 2.
  for (;;) {
    const auto comma = text.find(',');
    const std::string item = trim_whitespace(text.substr(0, comma));
    if (item.empty()) throw KeyError("Public key " + std::to_string(position) + " of the list is empty.");
    try {
      // The error is thrown again with the item's position, since the inner message can't tell
      // which key of the list is meant.
      keys.push_back(parse_public_key(item));
    } catch (const KeyError& error) {
      throw KeyError("Public key " + std::to_string(position) + " of the list: " + error.what());
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    ++position;
  }
  return keys;
}

// The inverse of parse_public_key: the same tag, id and key in the same order.
std::string public_key_line(const PublicKey& key) {
  std::vector<std::uint8_t> bytes{'E', 'd'};
  bytes.insert(bytes.end(), key.id.begin(), key.id.end());
  bytes.insert(bytes.end(), key.key.begin(), key.key.end());
  return to_base64(bytes);
}

std::string public_key_file_text(const PublicKey& key) {
  return "untrusted comment: minisign public key " + key_id_text(key.id) + "\n" + public_key_line(key) + "\n";
}

PublicKey SecretKey::public_key() const {
  PublicKey key;
  key.id = id_;
  // Nothing is computed: an Ed25519 secret key of libsodium is the 32-byte seed followed by the
  // 32-byte public key. generate() and parse() are the ways to a SecretKey from outside, and both
  // give it 64 bytes.
  std::copy_n(bytes_.data() + crypto_sign_SEEDBYTES, key.key.size(), key.key.begin());
  return key;
}

SecretKey SecretKey::generate() {
  ensure_sodium_ready();
  KeyId id;
  randombytes_buf(id.data(), id.size());
  SecretBytes secret(crypto_sign_SECRETKEYBYTES);
  // libsodium insists on writing the public key out, but the secret key holds it already.
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> unused;
  crypto_sign_keypair(unused.data(), secret.data());
  return SecretKey(id, std::move(secret));
}

bool secret_key_is_encrypted(std::string_view file_text) {
  // Needs no password, as the scheme is outside the encrypted part. The temporary bytes live until
  // the comparison is done.
  return std::memcmp(secret_file_bytes(file_text).data() + 2, "Sc", 2) == 0;
}

// The order matters: limits, then decryption, then checksum, then the match of the two halves.
// Until the checksum has matched, id and secret may be noise from a wrong password.
SecretKey SecretKey::parse(std::string_view file_text, const SecretBytes& password) {
  ensure_sodium_ready();
  SecretBytes bytes = secret_file_bytes(file_text);
  const bool encrypted = std::memcmp(bytes.data() + 2, "Sc", 2) == 0;
  if (encrypted) {
    const std::uint64_t opslimit = read_u64_le(bytes.data() + OPSLIMIT_AT);
    const std::uint64_t memlimit = read_u64_le(bytes.data() + MEMLIMIT_AT);
    // These numbers come from the file and nothing has vouched for them yet, so they are bounded
    // before scrypt acts on them. Limits lower than those of a new key are accepted.
    if (opslimit > NEW_KEY_OPSLIMIT || memlimit > NEW_KEY_MEMLIMIT) {
      throw KeyError("The secret key file asks scrypt for more work than minisign's keys do; it is damaged.");
    }
    const SecretBytes stream = key_stream(password, bytes.data() + SALT_AT, opslimit, memlimit);
    // Decrypts in place. The bytes before KEY_ID_AT stay as they are: they were never encrypted,
    // since salt and limits are needed to make the stream.
    for (std::size_t i = 0; i < ENCRYPTED_SIZE; ++i) bytes.data()[KEY_ID_AT + i] ^= stream.data()[i];
  }

  KeyId id;
  std::copy_n(bytes.data() + KEY_ID_AT, id.size(), id.begin());
  SecretBytes secret(bytes.data() + SECRET_AT, crypto_sign_SECRETKEYBYTES);
  const Blake2b256 checksum = key_checksum(id, secret);
  const std::uint8_t* stored = bytes.data() + CHECKSUM_AT;
  // minisign 0.11 leaves the checksum of a key without password at zero.
  const bool checksum_ok = sodium_memcmp(checksum.data(), stored, checksum.size()) == 0 ||
                           (!encrypted && all_zero(stored, checksum.size()));
  // A zero checksum is accepted for a plain key only. For an encrypted one a mismatch is reported
  // as a wrong password, because damage looks just the same.
  if (!checksum_ok) {
    if (encrypted) throw WrongPasswordError("The password of the secret key is wrong.");
    throw KeyError("The secret key file is damaged (its checksum does not match).");
  }

  // The second half of the secret key is its public key: it must be the one
  // the first half (the seed) makes, or signatures would never verify.
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> derived;
  // Receives a whole secret key again, so it is a SecretBytes although only `derived` is compared.
  SecretBytes rebuilt(crypto_sign_SECRETKEYBYTES);
  crypto_sign_seed_keypair(derived.data(), rebuilt.data(), secret.data());
  if (sodium_memcmp(derived.data(), secret.data() + crypto_sign_SEEDBYTES, derived.size()) != 0) {
    throw KeyError("The secret key file is damaged (its two halves do not belong together).");
  }
  return SecretKey(id, std::move(secret));
}

SecretBytes secret_key_file_text(const SecretKey& key, const SecretBytes& password) {
  ensure_sodium_ready();
  // Without a password nothing below writes the scheme, the salt or the limits, so the buffer must
  // start zeroed: secret_file_bytes takes two zero bytes as "no password".
  SecretBytes bytes(SECRET_KEY_FILE_SIZE);
  std::memcpy(bytes.data(), "Ed", 2);
  std::memcpy(bytes.data() + 4, "B2", 2);
  std::copy(key.id().begin(), key.id().end(), bytes.data() + KEY_ID_AT);
  std::memcpy(bytes.data() + SECRET_AT, key.bytes().data(), key.bytes().size());
  // Taken over the plain key and stored before the XOR below, which encrypts it along with the
  // key.
  const Blake2b256 checksum = key_checksum(key.id(), key.bytes());
  std::copy(checksum.begin(), checksum.end(), bytes.data() + CHECKSUM_AT);
  if (!password.empty()) {
    std::memcpy(bytes.data() + 2, "Sc", 2);
    // A new salt for each call gives a new stream even for the same password. Reusing a stream for
    // two keys would reveal the XOR of both.
    randombytes_buf(bytes.data() + SALT_AT, crypto_pwhash_scryptsalsa208sha256_SALTBYTES);
    write_u64_le(bytes.data() + OPSLIMIT_AT, NEW_KEY_OPSLIMIT);
    write_u64_le(bytes.data() + MEMLIMIT_AT, NEW_KEY_MEMLIMIT);
    const SecretBytes stream = key_stream(password, bytes.data() + SALT_AT, NEW_KEY_OPSLIMIT, NEW_KEY_MEMLIMIT);
    for (std::size_t i = 0; i < ENCRYPTED_SIZE; ++i) bytes.data()[KEY_ID_AT + i] ^= stream.data()[i];
  }

  const std::string_view comment = password.empty() ? "untrusted comment: minisign secret key\n"
                                                    : "untrusted comment: minisign encrypted secret key\n";
  // For the 158 bytes this is 213: 53 groups of 4 characters and the NUL.
  const std::size_t encoded_size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // A SecretBytes and not a string, since without a password the text is the secret key itself.
  // The spare byte at its end is cut off by shrink_to.
  SecretBytes text(comment.size() + encoded_size + 1);
  std::memcpy(text.data(), comment.data(), comment.size());
  char* line = reinterpret_cast<char*>(text.data() + comment.size());
  sodium_bin2base64(line, encoded_size, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoder ends the line with a NUL, which becomes its newline.
  text.data()[comment.size() + encoded_size - 1] = '\n';
  text.shrink_to(comment.size() + encoded_size);
  return text;
}

void write_new_key_files(const std::filesystem::path& public_file, const std::filesystem::path& secret_file,
                         const SecretKey& key, const SecretBytes& password) {
  for (const auto& file : {secret_file, public_file}) {
    std::error_code error;
    // symlink_status doesn't follow links, so a link whose target is missing counts as existing
    // too and isn't written through.
    if (std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
      throw KeyError("'" + path_to_utf8(file) + "' exists already; a key file is never overwritten.");
    }
  }
  // Catches two spellings of one path, such as "keys/a" and "keys/../keys/a" where the directory
  // exists.
  if (std::filesystem::weakly_canonical(public_file) == std::filesystem::weakly_canonical(secret_file)) {
    throw KeyError("The public and the secret key file must be two different files.");
  }
  // Both texts are made before any file is created, so a failure of scrypt leaves nothing to undo.
  const SecretBytes secret_text = secret_key_file_text(key, password);
  const std::string public_text = public_key_file_text(key.public_key());

  // Removes what was written when a later step fails.
  struct Undo {
    std::vector<std::filesystem::path> written;
    bool done = false;
    // Runs after the blocks below have destroyed their output files, so no file is removed while
    // still open here. remove() gets an error code because a destructor must not throw during
    // unwinding.
    ~Undo() {
      if (done) return;
      std::error_code ignored;
      for (const auto& file : written) std::filesystem::remove(file, ignored);
    }
  } undo;
  try {
    {
      NewOutputFile out(secret_file);
      // Listed only once the file was opened: if that fails, the path isn't removed. It comes
      // before the permissions, so a failure there does remove it.
      undo.written.push_back(secret_file);
      // Owner only, before a byte of the key is in it.
      std::filesystem::permissions(secret_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::replace);
      out.write(reinterpret_cast<const char*>(secret_text.data()), secret_text.size());
      out.close();
    }
    {
      NewOutputFile out(public_file);
      // From here a failure removes both files, so a secret key isn't left without its public
      // half.
      undo.written.push_back(public_file);
      out.write(public_text.data(), public_text.size());
      out.close();
    }
  } catch (const std::filesystem::filesystem_error& error) {
    // Only filesystem errors become a KeyError; others pass unchanged, and the files are removed
    // either way.
    throw KeyError("The key files could not be written: " + std::string(error.what()));
  }
  // Set only after both files were closed; any earlier exit counts as a failure.
  undo.done = true;
}

}  // namespace tallemor
