// Which chunks of a changed large file a launcher takes from the installed
// copy and which stored ranges it fetches: a table built from the input and
// checked as a launcher checks one (the parser, then against its member),
// against an installed file's chunks from the input. On a checked table the
// plan never throws, takes local bytes only from chunks of the installed
// list that match, and fetches exactly the other chunks' stored bytes, in
// ranges inside the member, ascending and apart.

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "chunk_plan.h"
#include "chunk_table.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

using namespace tallemor;

namespace {

constexpr std::uint16_t STORED = 0;
constexpr std::uint16_t DEFLATE = 8;
constexpr std::uint64_t STORED_STEP = 8u << 20;

// A few hashes, so the installed chunks and the table's meet often.
Blake2b256 pooled_hash(std::uint8_t pick) {
  const char byte = static_cast<char>(pick % 8);
  return blake2b_256(std::string_view(&byte, 1));
}

struct Built {
  ChunkTable table;
  ZipMemberStat member;
};

// Lengths mostly within the parameters and stored offsets mostly rising, so
// most tables pass the checks; a flag per row takes the raw numbers instead.
Built build_table(fuzzing::FuzzInput& input) {
  Built built;
  built.table.name = "data/world.pak";
  const std::uint8_t flags = input.byte();
  const bool deflated = (flags & 1) != 0;
  const std::size_t count = 1 + input.byte() % 32;
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t kind = input.byte();
    const std::uint64_t value = input.u32();
    const std::uint8_t hash = input.byte();
    const std::uint64_t delta = input.u32();
    const bool last = i + 1 == count;
    TableChunk chunk;
    chunk.offset = offset;
    if ((kind & 1) != 0) {
      chunk.length = value;
    } else if (last) {
      chunk.length = 1 + value % GEAR_1_CHUNKING.max;
    } else {
      chunk.length = GEAR_1_CHUNKING.min + value % (GEAR_1_CHUNKING.max - GEAR_1_CHUNKING.min + 1);
    }
    chunk.hash = pooled_hash(hash);
    if ((kind & 2) != 0) {
      chunk.stored_offset = delta;
    } else if (!deflated) {
      chunk.stored_offset = chunk.offset;
    } else {
      chunk.stored_offset = i == 0 ? 0 : built.table.chunks.back().stored_offset + 1 + delta % STORED_STEP;
    }
    offset += chunk.length;
    built.table.chunks.push_back(chunk);
  }
  const std::uint64_t extra = input.u32();
  built.member.compression = deflated ? DEFLATE : STORED;
  built.member.size = built.table.size() + ((flags & 2) != 0 ? 1 : 0);
  if ((flags & 4) != 0) {
    built.member.compressed_size = extra;
  } else if (deflated) {
    built.member.compressed_size = built.table.chunks.back().stored_offset + 1 + extra % STORED_STEP;
  } else {
    built.member.compressed_size = built.member.size;
  }
  return built;
}

// The installed file's chunks, contiguous from 0 as chunking a file gives
// them, each of a table row's length or a raw one.
std::vector<FileChunk> build_installed(fuzzing::FuzzInput& input, const ChunkTable& table) {
  std::vector<FileChunk> installed;
  const std::size_t count = input.byte() % 64;
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t hash = input.byte();
    const std::uint8_t pick = input.byte();
    const std::uint64_t raw = input.u32();
    const std::uint64_t length = (pick & 1) != 0 ? raw : table.chunks[(pick >> 1) % table.chunks.size()].length;
    installed.push_back({offset, length, pooled_hash(hash)});
    offset += length;
  }
  return installed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input(data, size);
  const Built built = build_table(input);
  const std::vector<FileChunk> installed = build_installed(input, built.table);

  // Checked as a launcher checks a release's table before it plans by it.
  ChunkTable table;
  try {
    ChunkedFiles chunked;
    chunked.files.push_back(built.table);
    const ChunkedFiles parsed = parse_chunked_files(serialise_chunked_files(chunked));
    FUZZ_CHECK(parsed.files.size() == 1);
    table = parsed.files.front();
    check_against_member(table, built.member);
  } catch (const ChunkTableError&) {
    return 0;
  }
  const std::uint64_t compressed = built.member.compressed_size;

  std::optional<ChunkPlan> plan;
  try {
    plan = plan_chunks(table, compressed, installed);
  } catch (...) {
    FUZZ_CHECK(!"plan_chunks threw on a checked table");
  }

  // Worked out here: which rows the installed file holds, and the stored
  // bytes of the others, neighbours joined.
  std::map<std::pair<Blake2b256, std::uint64_t>, std::vector<std::uint64_t>> held;
  for (const FileChunk& chunk : installed) held[{chunk.hash, chunk.length}].push_back(chunk.offset);
  std::vector<StoredRange> missing;
  bool any_held = false;
  for (std::size_t i = 0; i < table.chunks.size(); ++i) {
    const StoredRange range = stored_range_of(table, i, compressed);
    FUZZ_CHECK(range.length > 0 && range.end() <= compressed);
    if (held.contains({table.chunks[i].hash, table.chunks[i].length})) {
      any_held = true;
      continue;
    }
    if (!missing.empty() && missing.back().end() == range.offset) {
      missing.back().length += range.length;
    } else {
      missing.push_back(range);
    }
  }
  std::uint64_t missing_bytes = 0;
  for (const StoredRange& range : missing) missing_bytes += range.length;
  const bool worth_it = any_held && missing_bytes * 100 <= compressed * WHOLE_MEMBER_ABOVE_PERCENT;
  FUZZ_CHECK(plan.has_value() == worth_it);
  if (!plan) return 0;

  FUZZ_CHECK(plan->local_offsets.size() == table.chunks.size());
  for (std::size_t i = 0; i < table.chunks.size(); ++i) {
    const auto found = held.find({table.chunks[i].hash, table.chunks[i].length});
    const std::optional<std::uint64_t> local = plan->local_offsets[i];
    // A chunk at hand is always taken, and only from an installed chunk of
    // its hash and length.
    FUZZ_CHECK(local.has_value() == (found != held.end()));
    if (local) FUZZ_CHECK(std::find(found->second.begin(), found->second.end(), *local) != found->second.end());
  }
  std::uint64_t previous_end = 0;
  for (std::size_t i = 0; i < plan->ranges.size(); ++i) {
    const StoredRange& range = plan->ranges[i];
    FUZZ_CHECK(range.length > 0 && range.end() <= compressed);
    FUZZ_CHECK(i == 0 || range.offset > previous_end);
    previous_end = range.end();
  }
  FUZZ_CHECK(plan->ranges == missing);
  FUZZ_CHECK(plan->fetched_bytes() == missing_bytes);
  return 0;
}
