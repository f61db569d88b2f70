// The installed-files record as a file: what it keeps of a file written
// survives saving and loading, an older format is still read, and a damaged
// line leaves a record that vouches for nothing.

#include "installed_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "crc32.h"
#include "temp_dir.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// No hashing happens here: every byte is set to the one letter, so different letters give hashes
// that are sure to differ.
Blake2b256 hash_of(char fill) {
  Blake2b256 hash{};
  hash.fill(static_cast<std::uint8_t>(fill));
  return hash;
}

class InstalledFilesRecord : public ::testing::Test {
 protected:
  // Members are built before this body runs, so file() can already use dir_. The 300 bytes match
  // the size that the tests below record.
  InstalledFilesRecord() { write_file(file(), std::string(300, 'x')); }
  fs::path file() const { return dir_ / "game" / "data" / "world.pak"; }
  fs::path record_file() const { return dir_ / "record.txt"; }

  testing::TempDir dir_;
};

TEST_F(InstalledFilesRecord, ChunksWrittenComeBackWhileTheFileIsAsRecorded) {
  const Blake2b256 whole = hash_of('w');
  // Each chunk is an offset, a length and a hash. The second starts where the first ends, and 100
  // + 200 reaches the recorded size of 300.
  const RecordedChunks chunks{"gear-1", {{0, 100, hash_of('a')}, {100, 200, hash_of('b')}}};
  InstalledFiles record;
  record.record("data/world.pak", file(), 300, 0x1234, &whole, &chunks);
  record.record("version.txt", file(), 300, 0x1234);
  record.save_quietly(record_file());

  // A second object, so the answers below can come only from what was saved as text.
  const InstalledFiles loaded = InstalledFiles::load(record_file());
  ASSERT_TRUE(loaded.vouches());
  EXPECT_EQ(loaded.recorded_chunks("data/world.pak", file(), "gear-1"), chunks.chunks);
  EXPECT_EQ(loaded.recorded_chunks("data/world.pak", file(), "gear-2"), std::nullopt) << "cut another way";
  EXPECT_EQ(loaded.recorded_chunks("version.txt", file(), "gear-1"), std::nullopt) << "recorded without chunks";
  EXPECT_TRUE(loaded.holds("data/world.pak", file(), 300, 0x1234, &whole).has_value());

  // Written to since: the record no longer says what it holds.
  write_file(file(), std::string(300, 'y'));
  // The new content is also 300 bytes long, so the size gives nothing away. Moving the time five
  // seconds on makes the change visible even where both writes got the same time stamp.
  fs::last_write_time(file(), fs::last_write_time(file()) + std::chrono::seconds(5));
  EXPECT_EQ(loaded.recorded_chunks("data/world.pak", file(), "gear-1"), std::nullopt);
}

TEST_F(InstalledFilesRecord, ChunksThatDontDescribeTheContentAreNotKept) {
  InstalledFiles record;
  const RecordedChunks short_of_it{"gear-1", {{0, 100, hash_of('a')}}};
  // The lengths add up to the full 300, so a check of the sum alone would pass. Only the offsets
  // show that bytes 100 to 149 are missing and that the last chunk ends at 350.
  const RecordedChunks with_a_gap{"gear-1", {{0, 100, hash_of('a')}, {150, 200, hash_of('b')}}};
  for (const auto* chunks : {&short_of_it, &with_a_gap}) {
    record.record("data/world.pak", file(), 300, 1, nullptr, chunks);
    EXPECT_EQ(record.recorded_chunks("data/world.pak", file(), "gear-1"), std::nullopt);
  }
}

TEST_F(InstalledFilesRecord, AFileRecordedWithOtherContentIsNotReadToLearnIt) {
  InstalledFiles record;
  const std::string content(300, 'x');
  const std::uint32_t real_crc = crc32_update(0, content.data(), content.size());
  // Flipping the lowest bit guarantees a CRC-32 that differs from the real one.
  record.record("data/world.pak", file(), 300, real_crc ^ 1);
  // The record vouches for other content at the file's size and time: taken
  // at its word. Reading the file would find the CRC-32 asked for.
  EXPECT_EQ(record.holds("data/world.pak", file(), 300, real_crc), std::nullopt);
  record.forget("data/world.pak");
  EXPECT_EQ(record.size(), 0u);
}

struct RecordText {
  const char* name;
  std::string text;
  bool vouches;
};
// GoogleTest finds this by its name and prints the case's short name instead of the raw bytes of
// the struct.
void PrintTo(const RecordText& text, std::ostream* out) { *out << text.name; }

class RecordTexts : public ::testing::TestWithParam<RecordText> {};

TEST_P(RecordTexts, AreReadOrRefusedWhole) {
  testing::TempDir dir;
  write_file(dir / "record.txt", GetParam().text);
  EXPECT_EQ(InstalledFiles::load(dir / "record.txt").vouches(), GetParam().vouches);
}

const std::string HASH(64, 'a');
// The lines state a size of 3, and format 3 lists chunks as length:hash without offsets, so 1 and
// 2 fill the file. In AChunkOfNoLength the sum 0 + 3 is right and only the empty chunk is wrong.
// In ALengthPastTwoToThe64 the lengths add up to 2^64, which wraps to 0 in 64 bits. The name "a
// b.txt" shows that a path may contain a space. The case names become part of the test names, so
// they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Formats, RecordTexts,
    ::testing::Values(
        RecordText{"Format1", "tallemor-installed-files 1\n1a 3 3 7 a.txt\n", true},
        RecordText{"Format2", "tallemor-installed-files 2\n1a 3 3 7 " + HASH + " a.txt\n", true},
        RecordText{"Format3", "tallemor-installed-files 3\n1a 3 3 7 - gear-1;1:" + HASH + ",2:" + HASH + " a b.txt\n", true},
        RecordText{"Format3WithoutChunks", "tallemor-installed-files 3\n1a 3 3 7 - - a.txt\n", true},
        RecordText{"ChunksShortOfTheSize", "tallemor-installed-files 3\n1a 3 3 7 - gear-1;1:" + HASH + " a.txt\n", false},
        RecordText{"AChunkOfNoLength", "tallemor-installed-files 3\n1a 3 3 7 - gear-1;0:" + HASH + ",3:" + HASH + " a.txt\n", false},
        RecordText{"AShortHash", "tallemor-installed-files 3\n1a 3 3 7 - gear-1;3:abc a.txt\n", false},
        RecordText{"NoAlgorithm", "tallemor-installed-files 3\n1a 3 3 7 - ;3:" + HASH + " a.txt\n", false},
        RecordText{"ALengthPastTwoToThe64", "tallemor-installed-files 3\n1a 3 3 7 - gear-1;18446744073709551615:" + HASH + ",1:" + HASH + " a.txt\n", false},
        RecordText{"Format3WithoutTheChunksField", "tallemor-installed-files 3\n1a 3 3 7 - a.txt\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallemor
