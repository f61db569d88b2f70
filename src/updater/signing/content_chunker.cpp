/*
 * Turns a stream of bytes into chunk boundaries and, on top of that, into a table of offsets,
 * lengths and hashes. ContentChunker::scan does the cutting and carries its length, hash and
 * position from call to call, so pieces must arrive in content order. ChunkHasher hashes in the
 * caller's thread, while ChunksHashedAtOnce copies each chunk and hands it to a thread of its own.
 * Both need finish() after the last byte, since the last chunk seldom ends at a boundary.
 * chunk_file feeds a file through the threaded one.
 */
#include "content_chunker.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "text.h"

namespace tallemor {

namespace {

// A few: the file is read on one thread, and the disk soon limits.
constexpr std::size_t CHUNK_FILE_THREADS = 4;

constexpr std::uint64_t GEAR_SEED = 0x676561722d31ull;  // "gear-1"

constexpr std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

constexpr std::array<std::uint64_t, 256> make_gear_table() {
  std::array<std::uint64_t, 256> table{};
  std::uint64_t state = GEAR_SEED;
  for (auto& value : table) value = splitmix64(state);
  return table;
}

// Computed at compile time, so no initialisation order matters. Any change to the seed or the draw
// order moves the boundaries.
constexpr std::array<std::uint64_t, 256> GEAR = make_gear_table();

// The top bits of the hash: those that depend on the most bytes (bit k on the
// last k + 1), so a boundary depends on the 64 bytes before it.
constexpr std::uint64_t top_bits(int count) { return ~std::uint64_t{0} << (64 - count); }
// A boundary has odds of about 1 in 4,194,304 per byte here, and of 1 in 262,144 with the 18 bits
// below.
constexpr std::uint64_t MASK_BEFORE_AVERAGE = top_bits(22);
constexpr std::uint64_t MASK_AFTER_AVERAGE = top_bits(18);

constexpr std::size_t READ_PIECE = 64 * 1024;

}  // namespace

std::uint64_t gear_value(std::uint8_t index) { return GEAR[index]; }

ContentChunker::ContentChunker(const ChunkingParameters& parameters) : parameters_(parameters) {
  // The masks are constants that fit these lengths only, so a difference in any field is refused,
  // not just in the name.
  if (parameters_ != GEAR_1_CHUNKING) throw std::invalid_argument("unknown chunking parameters");
}

// Takes at least one byte of a piece that isn't empty, which is what ends the callers' loops.
ContentChunker::Step ContentChunker::scan(std::span<const std::uint8_t> piece) {
  std::size_t at = 0;
  // The first `min` bytes of a chunk can't end it: skipped unhashed.
  if (length_ < parameters_.min) {
    // With length_ at 200,000 and a piece of 65,536 bytes, 62,144 are skipped and the remaining
    // 3,392 are hashed.
    const auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(parameters_.min - length_, piece.size()));
    length_ += skipped;
    at = skipped;
  }
  bool ended = false;
  while (at < piece.size()) {
    // The sum wraps at 64 bits on purpose: a byte's share is shifted out after 64 more bytes.
    hash_ = (hash_ << 1) + GEAR[piece[at]];
    ++at;
    ++length_;
    // length_ already counts this byte, so the shortest chunk that a boundary can end has min + 1
    // bytes.
    const std::uint64_t mask = length_ < parameters_.average ? MASK_BEFORE_AVERAGE : MASK_AFTER_AVERAGE;
    if ((hash_ & mask) == 0 || length_ >= parameters_.max) {
      ended = true;
      break;
    }
  }
  position_ += at;
  if (ended) {
    length_ = 0;
    hash_ = 0;
  }
  return {at, ended};
}

std::vector<std::uint64_t> ContentChunker::feed(std::span<const std::uint8_t> piece) {
  std::vector<std::uint64_t> ends;
  while (!piece.empty()) {
    const Step step = scan(piece);
    if (step.chunk_ended) ends.push_back(position_);
    piece = piece.subspan(step.consumed);
  }
  return ends;
}

std::uint64_t ContentChunker::finish() {
  // position_ isn't reset, so offsets would run on if more were fed afterwards.
  const std::uint64_t end = length_ > 0 ? position_ : 0;
  length_ = 0;
  hash_ = 0;
  return end;
}

void ChunkHasher::close_chunk(std::uint64_t end) {
  // Chunks touch: after one at 0 with 300,000 bytes, an end of 700,000 gives offset 300,000 and
  // length 400,000.
  const std::uint64_t start = chunks_.empty() ? 0 : chunks_.back().offset + chunks_.back().length;
  chunks_.push_back({start, end - start, hasher_.finish()});
}

std::vector<FileChunk> ChunkHasher::finish() {
  if (const std::uint64_t end = chunker_.finish(); end > 0) close_chunk(end);
  return std::move(chunks_);
}

ChunksHashedAtOnce::ChunksHashedAtOnce(const ChunkingParameters& parameters, std::size_t threads)
    : chunker_(parameters),
      threads_(std::max<std::size_t>(threads, 1)),
      expected_length_(static_cast<std::size_t>(std::min(2 * parameters.average, parameters.max))) {
  current_.reserve(expected_length_);
}

ChunksHashedAtOnce::~ChunksHashedAtOnce() {
  // A future of std::async waits for its thread as it goes; each hashes bytes it owns.
  hashing_.clear();
}

void ChunksHashedAtOnce::feed(std::span<const std::uint8_t> piece) {
  while (!piece.empty()) {
    const auto step = chunker_.scan(piece);
    current_.insert(current_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(step.consumed));
    if (step.chunk_ended) hand_over_chunk();
    piece = piece.subspan(step.consumed);
  }
}

std::vector<FileChunk> ChunksHashedAtOnce::finish() {
  if (chunker_.finish() > 0) hand_over_chunk();
  while (!hashing_.empty()) take_oldest();
  return std::move(chunks_);
}

void ChunksHashedAtOnce::hand_over_chunk() {
  // Waits for the oldest hash when all threads are taken; this bounds the memory held when reading
  // outruns hashing.
  if (hashing_.size() >= threads_) take_oldest();
  // The length must be read before the next statement moves the bytes out of current_.
  const FileChunk chunk{current_offset_, current_.size(), {}};
  auto hash = std::async(std::launch::async, [bytes = std::exchange(current_, {})] {
    Blake2b256Hasher hasher;
    hasher.update(bytes.data(), bytes.size());
    return hasher.finish();
  });
  hashing_.push_back({chunk, std::move(hash)});
  current_offset_ += chunk.length;
  current_.reserve(expected_length_);
}

void ChunksHashedAtOnce::take_oldest() {
  Hashing oldest = std::move(hashing_.front());
  hashing_.pop_front();
  // Blocks until the hash is there. Taking from the front keeps chunks_ in content order, even
  // when a later chunk is hashed sooner.
  oldest.chunk.hash = oldest.hash.get();
  chunks_.push_back(oldest.chunk);
}

std::vector<FileChunk> chunk_file(const std::filesystem::path& file, const ChunkingParameters& parameters) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("'" + path_to_utf8(file) + "' can't be read.");
  ChunksHashedAtOnce chunks(parameters, CHUNK_FILE_THREADS);
  std::vector<char> buffer(READ_PIECE);
  // The last read usually comes up short and fails the stream, yet gcount() still tells of bytes
  // to feed.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    chunks.feed({reinterpret_cast<const std::uint8_t*>(buffer.data()), got});
  }
  // Reaching the end sets only eof and fail; bad means a real read error, whose partial table must
  // not be returned.
  if (in.bad()) throw std::runtime_error("'" + path_to_utf8(file) + "' can't be read.");
  return chunks.finish();
}

}  // namespace tallemor
