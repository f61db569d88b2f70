/*
 * Reads, checks and writes four-line signature texts. parse_signature splits and decodes a text
 * and throws KeyError for a malformed one; verify_signature turns that error into a reason in its
 * result, then tries the listed keys whose id matches, checking the content signature before the
 * global one. sign_message builds the same layout, with the prehashed algorithm only. Signing and
 * verifying share the helpers for the hash and the global message, so both work on identical
 * bytes. Both call ensure_sodium_ready before their first libsodium call.
 */
#include "minisign_signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "encoded_text.h"
#include "sodium_ready.h"

namespace tallemor {

namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

// The views point into `text`, which must outlive them. A final newline adds no line: "a\nb\n"
// gives two. Blank lines between others are kept and so count towards the four.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // Blank lines after the last one are harmless.
  while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string_view::npos) lines.pop_back();
  return lines;
}

using Blake2b512 = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;

Blake2b512 blake2b_512(std::string_view message) {
  Blake2b512 hash;
  // The null key of length 0 makes this the plain, unkeyed hash, 64 bytes long.
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                     nullptr, 0);
  return hash;
}

bool ed25519_verifies(const std::array<std::uint8_t, 64>& signature, const unsigned char* data, std::size_t size,
                      const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), data, size, key.key.data()) == 0;
}

// The comment goes in without its prefix and line end, exactly as parse_signature stores it.
std::vector<std::uint8_t> global_message(const std::array<std::uint8_t, 64>& signature, std::string_view comment) {
  std::vector<std::uint8_t> bytes(signature.begin(), signature.end());
  bytes.insert(bytes.end(), comment.begin(), comment.end());
  return bytes;
}

// A newline inside a comment would make five lines or more, which parse_signature refuses. A '\r'
// at its end would be dropped by lines_of, so the text read back would differ from the text
// signed.
void require_single_line(std::string_view comment, std::string_view what) {
  if (comment.find_first_of("\r\n") != std::string_view::npos) {
    throw KeyError("The " + std::string(what) + " comment of a signature must be a single line.");
  }
}

}  // namespace

// The messages are fragments ("it has 3 lines instead of 4") because verify_signature puts "the
// signature is damaged: " in front of them.
MinisignSignature parse_signature(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 4) {
    throw KeyError("it has " + std::to_string(lines.size()) + " lines instead of 4");
  }
  if (!lines[0].starts_with(UNTRUSTED_PREFIX)) throw KeyError("its first line is not an untrusted comment");
  if (!lines[2].starts_with(TRUSTED_PREFIX)) throw KeyError("its third line is not a trusted comment");

  MinisignSignature signature;
  const auto bytes = from_base64(lines[1]);
  if (!bytes) throw KeyError("its signature line is not base64 text");
  // The fixed-size copies below rely on this exact length.
  if (bytes->size() != 2 + 8 + 64) {
    throw KeyError("its signature line has " + std::to_string(bytes->size()) + " bytes instead of 74");
  }
  // The two algorithms differ only in the case of the second letter.
  if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
    signature.prehashed = true;
  } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
    signature.prehashed = false;
  } else {
    throw KeyError("it names an unknown signature algorithm");
  }
  // Bytes 0 and 1 are the algorithm, 2 to 9 the key id and 10 to 73 the signature.
  std::copy_n(bytes->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(bytes->begin() + 10, 64, signature.signature.begin());

  signature.trusted_comment = lines[2].substr(TRUSTED_PREFIX.size());
  const auto global = from_base64(lines[3]);
  if (!global) throw KeyError("its global signature line is not base64 text");
  if (global->size() != 64) {
    throw KeyError("its global signature has " + std::to_string(global->size()) + " bytes instead of 64");
  }
  std::copy_n(global->begin(), 64, signature.global_signature.begin());
  return signature;
}

SignatureCheck verify_signature(std::string_view message, std::string_view signature_text,
                                const std::vector<PublicKey>& keys) {
  ensure_sodium_ready();
  SignatureCheck check;
  MinisignSignature signature;
  try {
    signature = parse_signature(signature_text);
  } catch (const KeyError& error) {
    check.reason = std::string("the signature is damaged: ") + error.what();
    return check;
  }
  if (keys.empty()) {
    check.reason = "no public key is listed to check the signature with";
    return check;
  }

  // Declared out here because `signed_data` may point into it until the loop ends.
  Blake2b512 hash{};
  if (signature.prehashed) hash = blake2b_512(message);
  const auto* signed_data = signature.prehashed ? hash.data() : reinterpret_cast<const unsigned char*>(message.data());
  const std::size_t signed_size = signature.prehashed ? hash.size() : message.size();
  const auto global = global_message(signature.signature, signature.trusted_comment);

  // These record how far the best key got, so that the reason names the furthest step reached. If
  // one key fails on the content and another with the same id fails only on the comment, the
  // comment is blamed.
  bool id_listed = false;
  bool content_matched = false;
  for (std::size_t index = 0; index < keys.size(); ++index) {
    // The id only selects candidates. A failed check moves on instead of returning, since another
    // listed key may carry the same id.
    if (keys[index].id != signature.key_id) continue;
    id_listed = true;
    if (!ed25519_verifies(signature.signature, signed_data, signed_size, keys[index])) continue;
    content_matched = true;
    if (!ed25519_verifies(signature.global_signature, global.data(), global.size(), keys[index])) continue;
    // Set only after both signatures verify, because valid() looks at nothing else.
    check.key_index = index;
    check.trusted_comment = signature.trusted_comment;
    return check;
  }
  if (!id_listed) {
    check.reason = "the signature matches no listed key (it was made with key " + key_id_text(signature.key_id) + ")";
  } else if (!content_matched) {
    check.reason = "the signature does not match the signed content (it was changed after signing)";
  } else {
    check.reason = "the signature's trusted comment was changed after signing";
  }
  return check;
}

std::string sign_message(std::string_view message, const SecretKey& key, std::string_view trusted_comment,
                         std::string_view untrusted_comment) {
  ensure_sodium_ready();
  require_single_line(trusted_comment, "trusted");
  require_single_line(untrusted_comment, "untrusted");

  const Blake2b512 hash = blake2b_512(message);
  std::array<std::uint8_t, 64> signature;
  crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), key.bytes().data());
  // Has to follow the content signature, whose bytes it includes.
  const auto global = global_message(signature, trusted_comment);
  std::array<std::uint8_t, 64> global_signature;
  crypto_sign_detached(global_signature.data(), nullptr, global.data(), global.size(), key.bytes().data());

  std::vector<std::uint8_t> line{'E', 'D'};
  line.insert(line.end(), key.id().begin(), key.id().end());
  line.insert(line.end(), signature.begin(), signature.end());
  std::string text;
  text.append(UNTRUSTED_PREFIX).append(untrusted_comment).append("\n");
  text.append(to_base64(line)).append("\n");
  text.append(TRUSTED_PREFIX).append(trusted_comment).append("\n");
  text.append(to_base64(global_signature)).append("\n");
  return text;
}

}  // namespace tallemor
