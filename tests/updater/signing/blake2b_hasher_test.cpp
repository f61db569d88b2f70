/*
 * Checks that Blake2b256Hasher, fed in pieces, agrees with the one-shot blake2b_256, and that
 * finish() leaves it ready for new content. Hex text must survive a round trip and be read back
 * only in its strict lowercase form.
 */
#include "blake2b_hasher.h"

#include <gtest/gtest.h>

#include "encoded_text.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

TEST(Blake2b256Hasher, GivesTheSameHashHoweverTheContentIsCut) {
  const std::string content = testing::patterned_bytes(300000, 3);
  const Blake2b256 whole = blake2b_256(content);
  // 127, 128 and 129 straddle BLAKE2b's 128-byte block, where buffering errors would show.
  for (std::size_t chunk : {1ul, 127ul, 128ul, 129ul, 4096ul, 65537ul}) {
    Blake2b256Hasher hasher;
    // substr clamps the last piece: cut by 4096, it is 992 bytes.
    for (std::size_t at = 0; at < content.size(); at += chunk) hasher.update(std::string_view(content).substr(at, chunk));
    EXPECT_EQ(hasher.finish(), whole) << chunk;
  }
  EXPECT_NE(blake2b_256(content.substr(1)), whole);
}

TEST(Blake2b256Hasher, StartsOverAfterEachHash) {
  Blake2b256Hasher hasher;
  hasher.update("first");
  EXPECT_EQ(hasher.finish(), blake2b_256("first"));
  hasher.update("second");
  EXPECT_EQ(hasher.finish(), blake2b_256("second"));
}

TEST(HexText, ReadsBackOnlyLowercaseHex) {
  const std::vector<std::uint8_t> bytes{0x00, 0x7f, 0x80, 0xab, 0xff};
  EXPECT_EQ(to_hex(bytes), "007f80abff");
  EXPECT_EQ(from_lowercase_hex("007f80abff"), bytes);
  for (const char* text : {"007F80ABFF", "007f80abf", "0x7f", "zz", " 00"}) {
    EXPECT_FALSE(from_lowercase_hex(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace tallemor
