// The one rule for content already held counting as a member's: sizes first,
// then the signed hash where there is one, else the CRC-32; each checksum
// computed only when the rule needs it.
#include "member_content.h"

#include <gtest/gtest.h>

namespace tallemor {
namespace {

TEST(MemberContent, SizeThenTheSignedHashElseTheCrc) {
  const Blake2b256 hash = blake2b_256("alpha");
  const Blake2b256 other = blake2b_256("alphA");
  struct Case {
    const char* what;
    std::uint64_t held_size;
    std::uint32_t held_crc;
    std::optional<Blake2b256> held_hash;  // nothing: the content can't be read
    const Blake2b256* signed_hash;
    bool holds;
    bool reads_crc, reads_hash;
  };
  const std::vector<Case> cases{
      {"unsigned, same size and CRC", 5, 7, hash, nullptr, true, true, false},
      {"unsigned, other CRC", 5, 8, hash, nullptr, false, true, false},
      {"other size: nothing read", 6, 7, hash, &hash, false, false, false},
      {"signed, same hash, other CRC", 5, 8, hash, &hash, true, false, true},
      {"signed, same CRC, other hash", 5, 7, other, &hash, false, false, true},
      {"signed, unreadable", 5, 7, std::nullopt, &hash, false, false, true},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    bool read_crc = false, read_hash = false;
    const HeldContent held{item.held_size,
                           [&]() -> std::optional<std::uint32_t> {
                             read_crc = true;
                             return item.held_crc;
                           },
                           [&] {
                             read_hash = true;
                             return item.held_hash;
                           }};
    EXPECT_EQ(holds_member(held, {5, 7, item.signed_hash}), item.holds);
    EXPECT_EQ(read_crc, item.reads_crc);
    EXPECT_EQ(read_hash, item.reads_hash);
  }
}

}  // namespace
}  // namespace tallemor
