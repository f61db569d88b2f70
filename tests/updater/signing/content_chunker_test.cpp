#include "content_chunker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "encoded_text.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

constexpr std::uint64_t MIN = GEAR_1_CHUNKING.min;
constexpr std::uint64_t MAX = GEAR_1_CHUNKING.max;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<FileChunk> chunks_of(const std::string& content) {
  ChunkHasher hasher;
  hasher.feed(bytes_of(content));
  return hasher.finish();
}

// The same content chunked in pieces of random sizes, 1 byte to 3 MiB.
// Through ChunkHasher, or hashed on `threads` threads when given.
std::vector<FileChunk> chunks_in_pieces(const std::string& content, std::uint32_t seed, std::size_t threads = 0) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> small(1, 300), large(1, 3u << 20);
  ChunkHasher hasher;
  ChunksHashedAtOnce at_once(GEAR_1_CHUNKING, threads);
  std::span<const std::uint8_t> rest = bytes_of(content);
  while (!rest.empty()) {
    const std::size_t size = std::min(rest.size(), random() % 4 == 0 ? small(random) : large(random));
    threads == 0 ? hasher.feed(rest.first(size)) : at_once.feed(rest.first(size));
    rest = rest.subspan(size);
  }
  return threads == 0 ? hasher.finish() : at_once.finish();
}

std::vector<std::uint64_t> ends_of(const std::vector<FileChunk>& chunks) {
  std::vector<std::uint64_t> ends;
  for (const auto& chunk : chunks) ends.push_back(chunk.offset + chunk.length);
  return ends;
}

// The cut must never change: installed files are chunked again by launchers
// built years later. A change to the table, the masks or the rule fails here.
TEST(ContentChunker, GearTableAndBoundariesArePinned) {
  // splitmix64 from 0x676561722d31, as python3 computes it too.
  EXPECT_EQ(gear_value(0), 0xc162f9945a45fbefu);
  EXPECT_EQ(gear_value(1), 0xa386b16e6e3a41f9u);
  EXPECT_EQ(gear_value(128), 0x357e9216f2648934u);
  EXPECT_EQ(gear_value(255), 0x61349a375268c167u);

  const std::string content = testing::patterned_bytes(12u << 20, 11);
  const std::vector<std::uint64_t> ends = ends_of(chunks_of(content));
  EXPECT_EQ(ends, (std::vector<std::uint64_t>{1245798, 2584866, 4451283, 5610128, 7126752, 8729627, 9872732, 11073506,
                                                12582912}));
  EXPECT_EQ(to_hex(chunks_of(content).front().hash), "bb953ac34693801b1c53a8c110a606fa3e4ede3850abc96810aaa97476fcc565");
}

TEST(ContentChunker, LengthsStayWithinTheMinimumAndTheMaximum) {
  struct Case {
    const char* what;
    std::string content;
  };
  const std::vector<Case> cases{
      {"random bytes", testing::patterned_bytes(40u << 20, 5)},
      // No boundary of its own: every chunk is cut at the maximum.
      {"one byte repeated", std::string((17u << 20) + 3, '\0')},
      {"a short pattern repeated", [] {
         std::string text;
         while (text.size() < (13u << 20)) text += "0123456789abcdef";
         return text;
       }()},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto chunks = chunks_of(test.content);
    ASSERT_GT(chunks.size(), 2u);
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].offset, offset);
      EXPECT_LE(chunks[i].length, MAX) << "chunk " << i;
      if (i + 1 < chunks.size()) {
        EXPECT_GE(chunks[i].length, MIN) << "chunk " << i;
      }
      EXPECT_EQ(chunks[i].hash, blake2b_256(std::string_view(test.content).substr(offset, chunks[i].length)));
      offset += chunks[i].length;
    }
    EXPECT_EQ(offset, test.content.size());
  }
  const auto repeated = chunks_of(cases[1].content);
  for (std::size_t i = 0; i + 1 < repeated.size(); ++i) EXPECT_EQ(repeated[i].length, MAX);
  // Random bytes gather around the average.
  const auto random = chunks_of(cases[0].content);
  const double mean = static_cast<double>(cases[0].content.size()) / static_cast<double>(random.size());
  EXPECT_GT(mean, 0.75 * static_cast<double>(GEAR_1_CHUNKING.average));
  EXPECT_LT(mean, 1.75 * static_cast<double>(GEAR_1_CHUNKING.average));
}

TEST(ContentChunker, EmptyAndTinyContentIsOneChunkOrNone) {
  EXPECT_TRUE(chunks_of("").empty());
  ContentChunker chunker;
  EXPECT_EQ(chunker.finish(), 0u);

  for (const std::size_t size : {std::size_t{1}, std::size_t{1000}, MIN - 1, MIN, MIN + 1}) {
    const std::string content = testing::patterned_bytes(size, 3);
    EXPECT_EQ(chunks_of(content), (std::vector<FileChunk>{{0, size, blake2b_256(content)}})) << size;
  }

  testing::TempDir dir;
  testing::write_file(dir / "empty", "");
  EXPECT_TRUE(chunk_file(dir / "empty").empty());
  testing::write_file(dir / "tiny", "x");
  EXPECT_EQ(chunk_file(dir / "tiny"), (std::vector<FileChunk>{{0, 1, blake2b_256("x")}}));
  EXPECT_THROW(chunk_file(dir / "missing"), std::runtime_error);
}

TEST(ContentChunker, PiecesOfAnySizeGiveTheSameChunksAsTheWhole) {
  const std::string content = testing::patterned_bytes((14u << 20) + 17, 8);
  const auto whole = chunks_of(content);
  ASSERT_GT(whole.size(), 5u);
  for (std::uint32_t seed = 1; seed <= 5; ++seed) EXPECT_EQ(chunks_in_pieces(content, seed), whole) << seed;
  for (const std::size_t threads : {1, 3, 16}) EXPECT_EQ(chunks_in_pieces(content, 9, threads), whole) << threads;

  // One byte at a time, through the plain chunker.
  ContentChunker chunker;
  std::vector<std::uint64_t> ends;
  for (const std::uint8_t byte : bytes_of(content)) {
    for (const auto end : chunker.feed({&byte, 1})) ends.push_back(end);
  }
  if (const auto end = chunker.finish(); end > 0) ends.push_back(end);
  EXPECT_EQ(ends, ends_of(whole));

  testing::TempDir dir;
  testing::write_file(dir / "file", content);
  EXPECT_EQ(chunk_file(dir / "file"), whole);
}

// An edit moves only the boundaries near it: the chunks before it are the
// same, and every old chunk starting two maximum lengths (8 MiB) or more past
// it is found again, moved by the edit's change in size. Resynchronising
// usually takes the chunk holding the edit alone; it takes longer when the
// first new boundary falls where the old chunk had not reached the average
// (its stricter mask), which moves the next chunk's start, and so on.
TEST(ContentChunker, AnEditChangesOnlyTheChunksAroundIt) {
  const std::string original = testing::patterned_bytes(24u << 20, 21);
  const auto old_chunks = chunks_of(original);
  ASSERT_GT(old_chunks.size(), 12u);

  enum class Kind { Insert64KiB, Delete10KiB, ChangeOneByte };
  struct Where {
    const char* name;
    std::size_t offset;
  };
  const std::vector<Where> places{{"start", 0}, {"middle", original.size() / 2 + 12345}, {"end", original.size() - 20000}};
  for (const auto& place : places) {
    for (const Kind kind : {Kind::Insert64KiB, Kind::Delete10KiB, Kind::ChangeOneByte}) {
      std::string edited = original;
      std::int64_t moved = 0;
      std::uint64_t edit_end = place.offset;  // in the original
      switch (kind) {
        case Kind::Insert64KiB:
          edited.insert(place.offset, testing::patterned_bytes(64u << 10, 99));
          moved = 64 << 10;
          break;
        case Kind::Delete10KiB:
          edited.erase(place.offset, 10u << 10);
          moved = -(10 << 10);
          edit_end += 10u << 10;
          break;
        case Kind::ChangeOneByte:
          edited[place.offset] = static_cast<char>(edited[place.offset] ^ 0x5a);
          edit_end += 1;
          break;
      }
      SCOPED_TRACE(std::string(place.name) + ", edit " + std::to_string(static_cast<int>(kind)));
      const auto new_chunks = chunks_of(edited);
      std::map<std::uint64_t, FileChunk> by_offset;
      for (const auto& chunk : new_chunks) by_offset[chunk.offset] = chunk;

      std::size_t kept = 0;
      for (std::size_t i = 0; i < old_chunks.size(); ++i) {
        const FileChunk& old = old_chunks[i];
        const bool before = old.offset + old.length <= place.offset;
        const bool far_after = old.offset >= edit_end + 2 * MAX;
        if (!before && !far_after) continue;
        const std::uint64_t at = before ? old.offset : old.offset + moved;
        const auto found = by_offset.find(at);
        ASSERT_NE(found, by_offset.end()) << "old chunk " << i << " (of " << old_chunks.size() << ") is gone";
        EXPECT_EQ(found->second.length, old.length) << "old chunk " << i;
        EXPECT_EQ(found->second.hash, old.hash) << "old chunk " << i;
        ++kept;
      }
      EXPECT_GT(kept, 0u);
      const bool changed = std::any_of(new_chunks.begin(), new_chunks.end(), [&](const FileChunk& chunk) {
        return std::none_of(old_chunks.begin(), old_chunks.end(), [&](const FileChunk& old) { return old.hash == chunk.hash; });
      });
      EXPECT_TRUE(changed);
    }
  }
}

TEST(ContentChunker, RefusesParametersItDoesNotKnow) {
  ChunkingParameters other = GEAR_1_CHUNKING;
  other.average = 2u << 20;
  EXPECT_THROW(ContentChunker{other}, std::invalid_argument);
  other = GEAR_1_CHUNKING;
  other.algorithm = "gear-2";
  EXPECT_THROW(ContentChunker{other}, std::invalid_argument);
}

}  // namespace
}  // namespace tallemor
