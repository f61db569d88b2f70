#include "chunk_plan.h"

#include <map>
#include <utility>

namespace tallemor {

std::uint64_t ChunkPlan::fetched_bytes() const {
  std::uint64_t total = 0;
  for (const auto& range : ranges) total += range.length;
  return total;
}

StoredRange stored_range_of(const ChunkTable& table, std::size_t index, std::uint64_t compressed_size) {
  const std::uint64_t start = table.chunks.at(index).stored_offset;
  const std::uint64_t end = index + 1 < table.chunks.size() ? table.chunks[index + 1].stored_offset : compressed_size;
  return {start, end - start};
}

std::optional<ChunkPlan> plan_chunks(const ChunkTable& table, std::uint64_t compressed_size,
                                     const std::vector<FileChunk>& installed) {
  // Equal hashes of equal lengths: the same bytes. The first of equal chunks serves them all.
  std::map<std::pair<Blake2b256, std::uint64_t>, std::uint64_t> held;
  for (const FileChunk& chunk : installed) held.try_emplace({chunk.hash, chunk.length}, chunk.offset);

  ChunkPlan plan;
  plan.local_offsets.reserve(table.chunks.size());
  bool any_local = false;
  for (std::size_t index = 0; index < table.chunks.size(); ++index) {
    const TableChunk& chunk = table.chunks[index];
    if (const auto found = held.find({chunk.hash, chunk.length}); found != held.end()) {
      plan.local_offsets.push_back(found->second);
      any_local = true;
      continue;
    }
    plan.local_offsets.push_back(std::nullopt);
    const StoredRange range = stored_range_of(table, index, compressed_size);
    if (!plan.ranges.empty() && plan.ranges.back().end() == range.offset) {
      plan.ranges.back().length += range.length;
    } else {
      plan.ranges.push_back(range);
    }
  }
  if (!any_local) return std::nullopt;
  if (plan.fetched_bytes() * 100 > compressed_size * WHOLE_MEMBER_ABOVE_PERCENT) return std::nullopt;
  return plan;
}

}  // namespace tallemor
