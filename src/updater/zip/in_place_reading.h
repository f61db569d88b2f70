#pragma once
// How the launcher reads a published archive in place over HTTP ranges, in
// the figures the publisher's account of what a release costs a player must
// share with it: kept here, below both, so the two can't drift apart.

#include <cstdint>

namespace tallemor {

// The first request takes the archive's last bytes: the end records with room
// for the longest comment (what libzip scans for them), and usually the
// central directory with them.
inline constexpr std::uint64_t IN_PLACE_TAIL_SIZE = 128 * 1024;
// Members to fetch closer than this are fetched in one request, the bytes
// between them included: a short stretch costs less than another round trip.
inline constexpr std::uint64_t IN_PLACE_MERGE_GAP = 128 * 1024;
// A member read on demand (a signed release's manifest, signature and
// extension, before anything is planned) is fetched from where libzip first
// reads it, the name and extra field lengths this far into its local header,
// up to the next member.
inline constexpr std::uint64_t IN_PLACE_FIRST_READ_IN_HEADER = 26;

}  // namespace tallemor
