/*
 * Checks the updater's CRC-32 with zlib's crc32 as the reference. The first test pins two
 * constants, so the expected values don't rest on zlib alone. The next runs each available method
 * over a grid of lengths, offsets and start values, and the last feeds content piece by piece,
 * passing each result in as the next start value.
 */
#include "crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "zip_builder.h"

namespace tallemor {
namespace {

std::uint32_t zlib_crc32(std::uint32_t crc, std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

TEST(Crc32, GivesTheFormatsValue) {
  EXPECT_EQ(crc32_update(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_update(0, "", 0), 0u);
}

// Lengths on each side of where folding starts and of its steps, at offsets
// that leave the loads unaligned, from a fresh and from a running CRC: each
// way this processor has must agree with zlib's at every one.
TEST(Crc32, EveryMethodAgreesWithZlibAtEveryLengthAndAlignment) {
  // The furthest read is offset 61 plus (1 << 20) + 5 bytes, 66 past 1 MiB, so the 4096 spare
  // bytes keep substr from shortening a piece.
  const std::string bytes = testing::patterned_bytes((1 << 20) + 4096, 11);
  const std::size_t lengths[] = {0,          1,          15,         16,         255,          1023,
                                 1024,       1025,       1024 + 31,  1024 + 32,  1024 + 63,    1024 + 64,
                                 1024 + 127, 1024 + 128, 1024 + 129, 1024 + 255, 1024 + 256,   1024 + 257,
                                 4096 + 17,  65536,      131072,     (1 << 20) + 5};
  const std::uint32_t running = zlib_crc32(0, "earlier content");
  for (const Crc32Method method : crc32_methods_available()) {
    for (const std::size_t offset : {0u, 1u, 3u, 61u}) {
      for (const std::size_t length : lengths) {
        const std::string_view piece = std::string_view(bytes).substr(offset, length);
        for (const std::uint32_t start : {0u, running}) {
          EXPECT_EQ(crc32_update_with(method, start, piece.data(), piece.size()), zlib_crc32(start, piece))
              << "method " << static_cast<int>(method) << ", offset " << offset << ", length " << length;
        }
      }
    }
  }
}

TEST(Crc32, GivesTheSameValueHoweverTheContentIsCut) {
  const std::string bytes = testing::patterned_bytes(300000, 5);
  const std::uint32_t whole = zlib_crc32(0, bytes);
  for (const std::size_t cut : {1ul, 1000ul, 1024ul, 4099ul, 131072ul}) {
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < bytes.size(); at += cut) {
      // substr shortens the last piece: with cuts of 4099, 73 pieces cover 299227 bytes and the
      // last holds 773.
      const std::string_view piece = std::string_view(bytes).substr(at, cut);
      crc = crc32_update(crc, piece.data(), piece.size());
    }
    EXPECT_EQ(crc, whole) << cut;
  }
  std::string changed = bytes;
  // A single flipped bit always changes a CRC-32, so equal values here would mean that this byte
  // didn't count.
  changed[150001] ^= 0x10;
  EXPECT_NE(crc32_update(0, changed.data(), changed.size()), whole);
}

}  // namespace
}  // namespace tallemor
