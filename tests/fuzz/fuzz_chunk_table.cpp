// The chunk tables of a release as a launcher reads them from the release
// extension, and the check of a table against its member's directory entry.

#include <algorithm>

#include "chunk_table.h"
#include "fuzz_check.h"

using namespace tallemor;

namespace {

bool describes(const ChunkTable& table, const ZipMemberStat& member) {
  try {
    check_against_member(table, member);
    return true;
  } catch (const ChunkTableError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ChunkedFiles chunked;
  try {
    chunked = parse_chunked_files(fuzzing::as_text(data, size));
  } catch (const ChunkTableError&) {
    return 0;
  }
  FUZZ_CHECK(chunked.parameters == GEAR_1_CHUNKING);
  for (std::size_t f = 0; f < chunked.files.size(); ++f) {
    const ChunkTable& table = chunked.files[f];
    FUZZ_CHECK(!table.name.empty() && table.name.back() != '/');
    FUZZ_CHECK(f == 0 || chunked.files[f - 1].name < table.name);
    FUZZ_CHECK(chunked.find(table.name) == &table);
    FUZZ_CHECK(!table.chunks.empty() && table.chunks.size() <= MAX_TABLE_CHUNKS);
    bool as_stored = true;
    for (std::size_t i = 0; i < table.chunks.size(); ++i) {
      const TableChunk& chunk = table.chunks[i];
      const bool last = i + 1 == table.chunks.size();
      FUZZ_CHECK(chunk.offset == (i == 0 ? 0 : table.chunks[i - 1].offset + table.chunks[i - 1].length));
      FUZZ_CHECK(chunk.length >= 1 && chunk.length <= GEAR_1_CHUNKING.max);
      FUZZ_CHECK(last || chunk.length >= GEAR_1_CHUNKING.min);
      FUZZ_CHECK(i == 0 ? chunk.stored_offset == 0 : chunk.stored_offset > table.chunks[i - 1].stored_offset);
      as_stored = as_stored && chunk.stored_offset == chunk.offset;
    }
    FUZZ_CHECK(table.size() < (std::uint64_t{1} << 53));

    // Against the member it claims to describe, and members it doesn't.
    const std::uint64_t past_last = table.chunks.back().stored_offset + 1;
    FUZZ_CHECK(describes(table, {.size = table.size(), .compressed_size = past_last, .compression = 8}));
    FUZZ_CHECK(!describes(table, {.size = table.size() + 1, .compressed_size = past_last, .compression = 8}));
    FUZZ_CHECK(!describes(table, {.size = table.size(), .compressed_size = past_last - 1, .compression = 8}));
    FUZZ_CHECK(!describes(table, {.size = table.size(), .compressed_size = past_last, .compression = 12}));
    FUZZ_CHECK(describes(table, {.size = table.size(), .compressed_size = table.size(), .compression = 0}) ==
               as_stored);
  }
  // What is read is written back to the same tables.
  FUZZ_CHECK(parse_chunked_files(serialise_chunked_files(chunked)) == chunked);
  return 0;
}
