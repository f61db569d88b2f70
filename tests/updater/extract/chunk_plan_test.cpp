#include "chunk_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tallemor {
namespace {

constexpr std::uint64_t KiB = 1024;

Blake2b256 hash_of(std::uint8_t tag) {
  Blake2b256 hash{};
  hash[0] = tag;
  hash[31] = static_cast<std::uint8_t>(0xff - tag);
  return hash;
}

// A table of chunks tagged 1.., each 300 KiB, whose stored bytes take 100 KiB each.
ChunkTable table_of(std::size_t count) {
  ChunkTable table{"data/world.pak", {}};
  for (std::size_t i = 0; i < count; ++i) {
    table.chunks.push_back({i * 300 * KiB, 300 * KiB, hash_of(static_cast<std::uint8_t>(i + 1)), i * 100 * KiB});
  }
  return table;
}
constexpr std::uint64_t COMPRESSED_OF_TEN = 1000 * KiB;

// The installed file's chunks: tags in order, each `length` long.
std::vector<FileChunk> installed(const std::vector<std::uint8_t>& tags, std::uint64_t first_offset = 0,
                                 std::uint64_t length = 300 * KiB) {
  std::vector<FileChunk> chunks;
  std::uint64_t offset = first_offset;
  for (const auto tag : tags) {
    chunks.push_back({offset, length, hash_of(tag)});
    offset += length;
  }
  return chunks;
}

struct PlanCase {
  const char* name;
  std::vector<FileChunk> installed;
  // Expected: the stored ranges fetched (in KiB), or nothing for a member fetched whole.
  std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> ranges;
};

class ChunkPlanCases : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ChunkPlanCases, FetchesWhatTheInstalledFileLacks) {
  const ChunkTable table = table_of(10);
  const auto plan = plan_chunks(table, COMPRESSED_OF_TEN, GetParam().installed);
  ASSERT_EQ(plan.has_value(), GetParam().ranges.has_value());
  if (!plan) return;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const auto& range : plan->ranges) ranges.push_back({range.offset / KiB, range.length / KiB});
  EXPECT_EQ(ranges, *GetParam().ranges);
  ASSERT_EQ(plan->local_offsets.size(), table.chunks.size());
  // Each chunk is either fetched or read where the installed file holds its hash.
  std::uint64_t fetched = 0;
  for (std::size_t i = 0; i < table.chunks.size(); ++i) {
    if (const auto at = plan->local_offsets[i]) {
      bool held = false;
      for (const auto& chunk : GetParam().installed) held |= chunk.offset == *at && chunk.hash == table.chunks[i].hash;
      EXPECT_TRUE(held) << "chunk " << i;
    } else {
      fetched += stored_range_of(table, i, COMPRESSED_OF_TEN).length;
    }
  }
  EXPECT_EQ(plan->fetched_bytes(), fetched);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkPlanCases,
    ::testing::Values(
        PlanCase{"AllAtHand", installed({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), {{}}},
        PlanCase{"OneChangedInTheMiddle", installed({1, 2, 3, 4, 99, 6, 7, 8, 9, 10}), {{{400, 100}}}},
        PlanCase{"NeighboursInOneRange", installed({1, 2, 3, 97, 98, 6, 7, 8, 9, 10}), {{{300, 200}}}},
        PlanCase{"ApartInTwoRanges", installed({1, 97, 3, 4, 5, 6, 7, 98, 9, 10}), {{{100, 100}, {700, 100}}}},
        PlanCase{"TheLastUpToTheCompressedSize", installed({1, 2, 3, 4, 5, 6, 7, 8, 9}), {{{900, 100}}}},
        // An insertion before them moves every chunk: found by hash, not by place.
        PlanCase{"ShiftedByAnInsertion", installed({99, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 12345), {{{0, 100}}}},
        PlanCase{"ReorderedAllAtHand", installed({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), {{}}},
        PlanCase{"HalfMissingStillByChunks", installed({1, 2, 3, 4, 5}), {{{500, 500}}}},
        PlanCase{"MostMissingWhole", installed({1, 2, 3, 4}), std::nullopt},
        PlanCase{"NoneAtHandWhole", installed({91, 92, 93}), std::nullopt},
        PlanCase{"EmptyFileWhole", {}, std::nullopt},
        // The same hash over another length is other bytes.
        PlanCase{"SameHashOtherLengthIsNotAtHand", installed({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 299 * KiB),
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallemor
