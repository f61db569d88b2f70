#pragma once
// Cuts content into chunks where the content itself says, so an insertion or
// a deletion moves the boundaries near it only: the chunks of a large file
// before and after a change keep their bytes, and with them their hashes.
//
// The publisher cuts a release's large files with it and a launcher cuts the
// installed copies again with the same parameters, so what it does for given
// parameters must never change on any platform: a new way of cutting gets a
// new identifier, and a launcher refuses one it doesn't know.
//
// The cut is a rolling gear hash, normalised: after `min` bytes of a chunk
// every byte shifts the hash left by one and adds the byte's entry of the
// gear table; a chunk ends after a byte at which the hash's top bits are all
// zero, 22 of them while the chunk is shorter than `average` and 18 after
// it, so lengths gather around `average`; at `max` it ends anyway. The hash
// starts again from zero at every chunk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <span>
#include <string_view>
#include <vector>

#include "blake2b_hasher.h"

namespace tallemor {

struct ChunkingParameters {
  std::string_view algorithm;
  std::uint64_t min = 0;
  std::uint64_t average = 0;
  std::uint64_t max = 0;
  bool operator==(const ChunkingParameters&) const = default;
};

// The one way of cutting this launcher knows.
//
// - average 1 MiB: a change of a few bytes costs the chunk around it, about
//   1 MiB, against a whole 640 MiB data file today; smaller chunks would cost
//   less per change but give longer tables and more ranges per request for
//   the same bytes (servers cap the ranges of one request), and every
//   boundary adds a Deflate flush to the archive.
// - min 256 KiB: bounds the table (at most one row per 256 KiB, about 0.04%
//   of the bytes described even then) and the flushes, whose cost is the
//   dictionary Deflate loses at each one.
// - max 4 MiB: content with no boundary in it (long runs of one byte) still
//   costs at most 4 MiB per change.
inline constexpr ChunkingParameters GEAR_1_CHUNKING{"gear-1", 256u << 10, 1u << 20, 4u << 20};

// Entry `index` of the gear table: 256 values from splitmix64 seeded with
// 0x676561722d31 (the ASCII of "gear-1"), the first value drawn for entry 0.
std::uint64_t gear_value(std::uint8_t index);

// Finds the boundaries of content fed in pieces of any size, the same for
// any split of the same bytes. Holds nothing of the content.
class ContentChunker {
 public:
  explicit ContentChunker(const ChunkingParameters& parameters = GEAR_1_CHUNKING);

  struct Step {
    std::size_t consumed = 0;  // bytes of the piece taken into the current chunk
    bool chunk_ended = false;  // the current chunk ends after them
  };
  // Takes bytes of `piece` up to the end of the current chunk, or all of it.
  // Call again with the rest after a chunk ended.
  Step scan(std::span<const std::uint8_t> piece);
  // Takes all of `piece`; returns the end offsets (in the whole content) of
  // the chunks that ended within it.
  std::vector<std::uint64_t> feed(std::span<const std::uint8_t> piece);
  // After the last byte: the end offset of the last chunk, shorter than the
  // others may be, or 0 when it has no bytes (empty content, or content that
  // ended at a boundary).
  std::uint64_t finish();

  // Offset in the whole content of the next byte to be fed.
  std::uint64_t position() const { return position_; }

 private:
  ChunkingParameters parameters_;
  std::uint64_t position_ = 0;
  std::uint64_t length_ = 0;  // of the current chunk so far
  std::uint64_t hash_ = 0;
};

struct FileChunk {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  Blake2b256 hash{};
  bool operator==(const FileChunk&) const = default;
};

// The chunks of a file and their BLAKE2b-256 hashes, read in small pieces
// and hashed on a few threads (ChunksHashedAtOnce). Throws
// std::runtime_error when it can't be read.
std::vector<FileChunk> chunk_file(const std::filesystem::path& file,
                                  const ChunkingParameters& parameters = GEAR_1_CHUNKING);

// Gathers chunks and their hashes from content fed in pieces; what the
// publisher and chunk_file share.
class ChunkHasher {
 public:
  explicit ChunkHasher(const ChunkingParameters& parameters = GEAR_1_CHUNKING) : chunker_(parameters) {}
  // `on_piece(bytes, chunk_ended)` is called for each run of bytes in order,
  // with chunk_ended after the last byte of a chunk.
  template <typename OnPiece>
  void feed(std::span<const std::uint8_t> piece, OnPiece&& on_piece) {
    while (!piece.empty()) {
      const auto step = chunker_.scan(piece);
      const auto taken = piece.first(step.consumed);
      hasher_.update(taken.data(), taken.size());
      on_piece(taken, step.chunk_ended);
      if (step.chunk_ended) close_chunk(chunker_.position());
      piece = piece.subspan(step.consumed);
    }
  }
  void feed(std::span<const std::uint8_t> piece) {
    feed(piece, [](std::span<const std::uint8_t>, bool) {});
  }
  // The chunks of everything fed.
  std::vector<FileChunk> finish();

 private:
  void close_chunk(std::uint64_t end);
  ContentChunker chunker_;
  Blake2b256Hasher hasher_;
  std::vector<FileChunk> chunks_;
};

// Gathers chunks and their hashes like ChunkHasher, from content read only
// to be cut: the chunks are hashed on up to `threads` threads of their own
// while the caller reads and feeds, since hashing, not cutting, is the slow
// part. Holds the bytes of at most `threads` + 1 chunks. Throws
// std::system_error when the system refuses a thread; what was started
// ends first.
class ChunksHashedAtOnce {
 public:
  ChunksHashedAtOnce(const ChunkingParameters& parameters, std::size_t threads);
  ~ChunksHashedAtOnce();
  ChunksHashedAtOnce(const ChunksHashedAtOnce&) = delete;
  ChunksHashedAtOnce& operator=(const ChunksHashedAtOnce&) = delete;

  void feed(std::span<const std::uint8_t> piece);
  std::vector<FileChunk> finish();

 private:
  void hand_over_chunk();
  void take_oldest();

  struct Hashing {
    FileChunk chunk;  // its hash once `hash` is ready
    std::future<Blake2b256> hash;
  };
  ContentChunker chunker_;
  std::size_t threads_;
  std::size_t expected_length_;  // room made for a chunk, so it grows seldom
  std::vector<std::uint8_t> current_;
  std::uint64_t current_offset_ = 0;
  std::deque<Hashing> hashing_;
  std::vector<FileChunk> chunks_;
};

}  // namespace tallemor
