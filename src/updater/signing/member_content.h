#pragma once
// When content already held counts as an archive member's, so the member
// need not travel: one rule for the launcher judging an installed file and
// the publisher telling what a release costs a player.

#include <cstdint>
#include <functional>
#include <optional>

#include "blake2b_hasher.h"

namespace tallemor {

// A member as the archive describes it: its size and CRC-32 from the
// directory and, in a signed release, the hash its manifest lists.
struct MemberIdentity {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  const Blake2b256* signed_hash = nullptr;
};

// Content held already: its size, and its checksums computed only when asked
// (nothing: it could not be read, and holds no member).
struct HeldContent {
  std::uint64_t size = 0;
  std::function<std::optional<std::uint32_t>()> crc;
  std::function<std::optional<Blake2b256>()> hash;
};

// Equal sizes and, for a signed member, its BLAKE2b-256 hash, else its
// CRC-32: a CRC-32 is no proof against content made to match it. Sizes are
// compared first, so nothing is read for content of another size.
bool holds_member(const HeldContent& held, const MemberIdentity& member);

}  // namespace tallemor
