#pragma once
// minisign's signature files (.minisig): four lines,
//   untrusted comment: <text>
//   base64 of algorithm (2) | key id (8) | Ed25519 signature (64)
//   trusted comment: <text>
//   base64 of the global signature (64)
// The algorithm "ED" signs BLAKE2b-512 of the file, the older "Ed" the file
// itself; the global signature covers the signature bytes followed by the
// trusted comment's text, so that comment can't be changed either.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minisign_keys.h"

namespace tallemor {

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for the older "Ed"
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Throws KeyError saying what is wrong with the text.
MinisignSignature parse_signature(std::string_view text);

struct SignatureCheck {
  // The listed key that made the signature; nothing when it doesn't verify.
  std::optional<std::size_t> key_index;
  // Why it doesn't verify, in plain words ("the signature matches no listed key").
  std::string reason;
  // The trusted comment, once the signature verified.
  std::string trusted_comment;

  bool valid() const { return key_index.has_value(); }
};

// Whether `signature_text` is a valid signature of `message` by one of `keys`.
SignatureCheck verify_signature(std::string_view message, std::string_view signature_text,
                                const std::vector<PublicKey>& keys);

// A .minisig text signing `message` with the "ED" algorithm. The comments are
// single lines; throws KeyError for one with a line break.
std::string sign_message(std::string_view message, const SecretKey& key, std::string_view trusted_comment,
                         std::string_view untrusted_comment = "signature from the release key");

}  // namespace tallemor
