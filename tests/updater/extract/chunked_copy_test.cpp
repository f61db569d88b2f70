#include "chunked_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#ifdef _WIN32
#include <windows.h>
#endif

#include "crc32.h"
#include "installed_files.h"
#include "release_archive.h"
#include "release_manifest.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::read_file;
using testing::write_file;

constexpr std::size_t MiB = 1 << 20;

// A stored member of 6 MiB whose installed file differs in its middle: the
// copy is built from the installed file's chunks and the archive's bytes.
class ChunkedCopy : public ::testing::Test {
 public:
  ChunkedCopy() {
    old_ = testing::patterned_bytes(6 * MiB + 3, 31);
    new_ = old_;
    new_.replace(3 * MiB, 100000, testing::patterned_bytes(100000, 32));
    write_file(dir_ / "new.bin", new_);
    write_file(destination(), old_);
    for (const auto& chunk : chunk_file(dir_ / "new.bin")) {
      table_.chunks.push_back({chunk.offset, chunk.length, chunk.hash, chunk.offset});
    }
    entry_ = {"data/world.pak", new_.size(), blake2b_256(new_)};
    member_.index = 3;
    member_.name = member_.relative = "data/world.pak";
    member_.destination = destination();
    member_.stat = {new_.size(), new_.size(), crc32_update(0, new_.data(), new_.size()), 0, false};
    member_.signed_entry = &entry_;
    // The archive: some bytes, then the member's stored bytes.
    archive_ = std::string(1000, 'z') + new_;
    chunked_.table = &table_;
    chunked_.data_offset = 1000;
    chunked_.plan = *plan_chunks(table_, new_.size(), chunk_file(destination()));
  }
  fs::path destination() const { return dir_ / "install" / "world.pak"; }

  std::unique_ptr<TemporaryCopy> build() {
    const ArchiveBytesReader read = [this](std::uint64_t offset, char* buffer, std::size_t size) -> std::size_t {
      if (offset >= archive_.size()) return 0;
      const std::size_t count = std::min<std::size_t>(size, archive_.size() - offset);
      std::memcpy(buffer, archive_.data() + offset, count);
      read_bytes_ += count;
      return count;
    };
    WorkerPool pool(3);
    return write_copy_from_chunks(member_, chunked_, read, pool, nullptr);
  }

  testing::TempDir dir_;
  std::string old_, new_, archive_;
  ChunkTable table_{"data/world.pak", {}};
  ManifestEntry entry_;
  PlannedMember member_;
  ChunkedMember chunked_;
  std::uint64_t read_bytes_ = 0;
};

TEST_F(ChunkedCopy, BuildsTheNewContentBesideTheOldFromItsChunksAndTheFetchedOnes) {
  ASSERT_FALSE(chunked_.plan.ranges.empty());
  auto copy = build();
  EXPECT_EQ(copy->path(), temporary_path_for(destination()));
  EXPECT_TRUE(read_file(copy->path()) == new_);
  EXPECT_TRUE(read_file(destination()) == old_);
  EXPECT_EQ(read_bytes_, chunked_.plan.fetched_bytes());
  EXPECT_LT(read_bytes_, new_.size() / 2);
}

// The game writes to its file after the update planned to build it from
// its chunks, keeping its size and time: the copy fails as a file changed
// meanwhile, and the record no longer vouches for it, so the next update
// reads it again instead of trusting its size and time.
TEST_F(ChunkedCopy, AnInstalledFileChangedAfterPlanningFailsAsThatAndLeavesTheRecord) {
  const std::string other = "another file of the installation";
  write_file(dir_ / "install" / "other.txt", other);
  InstalledFiles installed;
  installed.record("data/world.pak", destination(), old_.size(), crc32_update(0, old_.data(), old_.size()));
  installed.record("other.txt", dir_ / "install" / "other.txt", other.size(), crc32_update(0, other.data(), other.size()));
  ASSERT_EQ(installed.size(), 2u);
  testing::write_zip(dir_ / "archive.zip", {{"data/world.pak", new_, true}});
  const ZipReader zip(dir_ / "archive.zip");
  ExtractionPlan plan;
  plan.root = dir_ / "install";
  plan.member_count = 4;
  plan.members.push_back(member_);
  ChunkedMembers members;
  members.members.emplace(member_.index, chunked_);
  bool changed = false;
  // A byte of a chunk kept from the installed file, after the fetched ones,
  // changed as the first fetched bytes are read.
  members.read = [&](std::uint64_t offset, char* buffer, std::size_t size) -> std::size_t {
    if (!changed) {
      const auto modified = fs::last_write_time(destination());
      std::string meanwhile = old_;
      meanwhile[meanwhile.size() - 10] ^= 1;
      write_file(destination(), meanwhile);
      fs::last_write_time(destination(), modified);
      changed = true;
    }
    const std::size_t count = std::min<std::size_t>(size, archive_.size() - offset);
    std::memcpy(buffer, archive_.data() + offset, count);
    return count;
  };
  ExtractionWatch watch;
  watch.chunked = &members;
  watch.flush = [](const auto&, const auto&) {};
  try {
    extract_planned(zip, plan, &installed, {}, {}, watch);
    ADD_FAILURE() << "extracted";
  } catch (const InstalledFileChanged& error) {
    EXPECT_STREQ(error.what(), "'data/world.pak' changed on disk while the update read it; close the game and try again.");
  }
  EXPECT_TRUE(changed);
  EXPECT_FALSE(fs::exists(temporary_path_for(destination())));
  EXPECT_EQ(installed.size(), 1u);
  // Its size and time are as recorded, but the record no longer says it holds the old content.
  EXPECT_FALSE(installed.holds("data/world.pak", destination(), old_.size(), crc32_update(0, old_.data(), old_.size())));
}
#ifdef _WIN32
// The game running holds its data file open without sharing it: the copy
// can't read it, and says what to do.
TEST_F(ChunkedCopy, AnInstalledFileTheGameHoldsShutIsToldAsChanged) {
  struct Held {
    HANDLE handle;
    ~Held() {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
  } held{CreateFileW(destination().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr)};
  ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
  try {
    build();
    ADD_FAILURE() << "built";
  } catch (const InstalledFileChanged& error) {
    EXPECT_THAT(error.what(), HasSubstr("close the game and try again"));
  }
  EXPECT_FALSE(fs::exists(temporary_path_for(destination())));
}
#endif

struct Fault {
  const char* name;
  std::function<void(ChunkedCopy&)> spoil;
  const char* reason;
};
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class ChunkedCopyFaults : public ChunkedCopy, public ::testing::WithParamInterface<Fault> {};

TEST_P(ChunkedCopyFaults, FailWithTheirReasonAndLeaveNoCopy) {
  GetParam().spoil(*this);
  try {
    build();
    ADD_FAILURE() << "built";
  } catch (const Error& error) {
    EXPECT_THAT(error.what(), HasSubstr(GetParam().reason));
  }
  EXPECT_FALSE(fs::exists(temporary_path_for(destination())));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkedCopyFaults,
    ::testing::Values(
        Fault{"AFetchedChunkOtherThanItsHash",
              [](ChunkedCopy& t) {
                const auto& range = t.chunked_.plan.ranges.front();
                t.archive_[1000 + range.offset + 5] ^= 1;
              },
              "arrived with other content than its signed chunk table lists"},
        // The directory is not signed: a CRC-32 it lies about is the
        // archive's fault, not a file the player's game changed.
        Fault{"TheDirectorysCrcForged", [](ChunkedCopy& t) { t.member_.stat.crc ^= 1; },
              "Could not read 'data/world.pak' from the update archive: its content fails its CRC-32 check"},
        Fault{"TheArchiveEndsEarly",
              [](ChunkedCopy& t) { t.archive_.resize(1000 + t.chunked_.plan.ranges.front().offset + 10); },
              "ends early"},
        // The game wrote to its file after the update planned: told as that.
        Fault{"TheInstalledFileChangedSincePlanned",
              [](ChunkedCopy& t) {
                std::string changed = t.old_;
                changed[10] ^= 1;
                write_file(t.destination(), changed);
              },
              "'data/world.pak' changed on disk while the update read it"},
        Fault{"TheInstalledFileShortenedSincePlanned",
              [](ChunkedCopy& t) { write_file(t.destination(), t.old_.substr(0, 1000)); },
              "changed on disk while the update read it"},
        // Gone, or held shut by the game, after the plan (made from the
        // record, the file was not opened then): told as a file that changed.
        Fault{"TheInstalledFileGoneSincePlanned", [](ChunkedCopy& t) { fs::remove(t.destination()); },
              "'data/world.pak' changed on disk while the update read it"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallemor
