/*
 * Turns passwords into self-describing hash texts and checks passwords against them. hash_password
 * writes the scheme, iteration count, salt and hash into one text, and parse takes such a text
 * apart again for both verify_password and is_password_hash, so the two agree on what counts as a
 * hash.
 */
#include "password_hash.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "password_crypto.h"

namespace tallemor::reference {

namespace {

constexpr std::string_view SCHEME = "pbkdf2-sha256";
constexpr std::size_t SALT_BYTES = 16;
constexpr std::size_t HASH_BYTES = 32;

std::string to_hex(const std::vector<unsigned char>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first, always two digits a byte, so 0x0A becomes "0a" and from_hex can read fixed
    // pairs.
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

std::optional<std::vector<unsigned char>> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    // from_chars stops at the first character that isn't a hex digit without reporting an error,
    // so "7g" is caught only by the end check.
    if (error != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    out.push_back(static_cast<unsigned char>(value));
  }
  return out;
}

struct ParsedHash {
  int iterations = 0;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> hash;
};

std::optional<ParsedHash> parse(const std::string& stored) {
  std::vector<std::string_view> parts;
  std::string_view rest = stored;
  // Splits at each '$' and keeps empty pieces: "a$b$$" gives "a", "b" and two empty ones. The
  // views point into stored, which outlives them.
  for (std::size_t pos; (pos = rest.find('$')) != std::string_view::npos;) {
    parts.push_back(rest.substr(0, pos));
    rest.remove_prefix(pos + 1);
  }
  parts.push_back(rest);
  if (parts.size() != 4 || parts[0] != SCHEME) return std::nullopt;
  ParsedHash parsed;
  auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), parsed.iterations);
  if (error != std::errc() || end != parts[1].data() + parts[1].size() || parsed.iterations < 1) return std::nullopt;
  auto salt = from_hex(parts[2]);
  auto hash = from_hex(parts[3]);
  if (!salt || !hash || salt->empty() || hash->empty()) return std::nullopt;
  parsed.salt = std::move(*salt);
  parsed.hash = std::move(*hash);
  return parsed;
}

}  // namespace

std::string hash_password(const std::string& password, int iterations) {
  const auto salt = random_bytes(SALT_BYTES);
  const auto hash = pbkdf2_sha256(password, salt, iterations, HASH_BYTES);
  return std::string(SCHEME) + "$" + std::to_string(iterations) + "$" + to_hex(salt) + "$" + to_hex(hash);
}

bool verify_password(const std::string& password, const std::string& stored) {
  const auto parsed = parse(stored);
  if (!parsed) return false;
  // The count and length come from the stored text, so hashes made with other settings still
  // verify. Deriving as many bytes as are stored also gives the comparison its equal sizes.
  const auto candidate = pbkdf2_sha256(password, parsed->salt, parsed->iterations, parsed->hash.size());
  return equal_in_constant_time(candidate.data(), parsed->hash.data(), candidate.size());
}

bool is_password_hash(const std::string& stored) { return parse(stored).has_value(); }

}  // namespace tallemor::reference
