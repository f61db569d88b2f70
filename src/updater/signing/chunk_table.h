#pragma once
// The chunk tables of a release: for each large file, its content-defined
// chunks in order, each with its place in the content, its BLAKE2b-256 hash
// and where its bytes start inside the member's stored data, so a launcher
// can fetch only the chunks it lacks as byte ranges of the archive.
//
//   {"parameters": {"algorithm": "gear-1", "min": 262144, "average": 1048576, "max": 4194304},
//    "files": [{"name": "data/world.pak",
//               "chunks": [[0, 1048576, "<64 hex digits>", 0],
//                          [1048576, 1310720, "<64 hex digits>", 402117], ...]}, ...]}
//
// A chunk is [offset, length, hash, stored offset]. The stored offset counts
// from the first byte after the member's local header: equal to the offset
// for a stored member; for a Deflate member the publisher flushed the
// compressor fully at every boundary, so each chunk's stored bytes (up to the
// next chunk's stored offset, the last's up to the member's compressed size)
// inflate on their own into the chunk.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "blake2b_hasher.h"
#include "content_chunker.h"
#include "errors.h"
#include "zip_reader.h"

namespace tallemor {

// A table the launcher can't use, or one that doesn't describe its member;
// says why.
class ChunkTableError : public Error {
 public:
  using Error::Error;
};

// Tables cut another way than any this launcher knows (a later publisher's):
// it can't find their chunks in an installed file, so it fetches those
// members whole rather than refusing the release.
class UnknownChunkingError : public ChunkTableError {
 public:
  using ChunkTableError::ChunkTableError;
};

struct TableChunk {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  Blake2b256 hash{};
  std::uint64_t stored_offset = 0;
  bool operator==(const TableChunk&) const = default;
};

struct ChunkTable {
  std::string name;  // the member's name, as in the manifest
  std::vector<TableChunk> chunks;
  bool operator==(const ChunkTable&) const = default;

  // The content's size: where the last chunk ends.
  std::uint64_t size() const { return chunks.empty() ? 0 : chunks.back().offset + chunks.back().length; }
};

struct ChunkedFiles {
  ChunkingParameters parameters = GEAR_1_CHUNKING;
  std::vector<ChunkTable> files;  // sorted by name, as parsing leaves them
  bool operator==(const ChunkedFiles&) const = default;

  // The table of a member name, or nullptr.
  const ChunkTable* find(std::string_view name) const;
};

// A table parsed holds at most this many chunks: at the shortest length
// that describes 256 GiB, and the parse holds about 50 bytes a chunk.
inline constexpr std::size_t MAX_TABLE_CHUNKS = std::size_t{1} << 20;

// Throws ChunkTableError: not the shape above (a field missing, unknown or
// twice, a value of the wrong type), parameters other than gear-1's
// (UnknownChunkingError), a name
// that is no file's or is listed twice, a table without chunks or with more
// than `max_chunks` (counted while it is read), a number past 2^53 - 1, a hash that is not 64
// lowercase hexadecimal digits, chunks not contiguous from 0, a length
// outside the parameters' minimum and maximum (the last may be shorter),
// stored offsets not strictly increasing from 0.
ChunkedFiles parse_chunked_files(std::string_view json_text, std::size_t max_chunks = MAX_TABLE_CHUNKS);
// The same for the tables as a value of a document read already (with no
// key twice, see strict_json.h), such as the release extension's.
ChunkedFiles chunked_files_from_json(const nlohmann::json& value, std::size_t max_chunks = MAX_TABLE_CHUNKS);

// The same tables always give the same text: fields in a fixed order, files
// sorted by name, one line (the tables hold thousands of rows).
std::string serialise_chunked_files(const ChunkedFiles& chunked);

// Throws ChunkTableError when `table` does not describe the member the
// archive's directory says `member` is: a method other than stored or
// Deflate, an encrypted member, chunks that add up to another size, stored
// offsets at or past the member's compressed size, or, for a stored member,
// stored offsets other than the offsets or a compressed size other than the
// size.
void check_against_member(const ChunkTable& table, const ZipMemberStat& member);

}  // namespace tallemor
