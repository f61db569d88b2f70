#pragma once
// Which chunks of a changed large file the installed copy holds already, and
// which stored bytes of its member must travel for the rest: the one place
// that decides between building a file from chunks and fetching it whole,
// for the launcher and for the publisher reckoning what a release costs.

#include <cstdint>
#include <optional>
#include <vector>

#include "chunk_table.h"
#include "content_chunker.h"

namespace tallemor {

// A run of a member's stored bytes, counted from the first byte after its
// local header.
struct StoredRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t end() const { return offset + length; }
  bool operator==(const StoredRange&) const = default;
};

struct ChunkPlan {
  // For each chunk of the table, in order: where the installed file holds
  // its bytes, or nothing when they are fetched.
  std::vector<std::optional<std::uint64_t>> local_offsets;
  // The stored bytes of the chunks fetched, in order, neighbours in one range.
  std::vector<StoredRange> ranges;
  std::uint64_t fetched_bytes() const;
};

// The stored bytes of chunk `index` of `table` for a member of
// `compressed_size` stored bytes (the table checked against it already).
StoredRange stored_range_of(const ChunkTable& table, std::size_t index, std::uint64_t compressed_size);

// Fetched whole rather than by chunks when the chunks missing take more than
// this share of the member's stored bytes: building from chunks also reads the
// installed file and makes a request per range, for a saving that is small by then.
inline constexpr std::uint64_t WHOLE_MEMBER_ABOVE_PERCENT = 50;

// The plan for a member described by `table` whose installed file cuts into
// `installed` (chunked with the table's parameters). A chunk is at hand when
// the installed file has a chunk of its length and hash anywhere (an
// insertion moves offsets, not content). Nothing: the member is better
// fetched whole (no chunk at hand, or too few).
std::optional<ChunkPlan> plan_chunks(const ChunkTable& table, std::uint64_t compressed_size,
                                     const std::vector<FileChunk>& installed);

}  // namespace tallemor
