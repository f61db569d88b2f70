#include "chunk_stages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "blake2b_hasher.h"
#include "crc32.h"
#include "release_archive.h"
#include "release_manifest.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::read_file;

// Three chunks of a signed member, the first two made on a pool of two
// workers: the first one's maker waits until the second is made, so they
// finish out of order.
class ChunkStagesTest : public ::testing::Test {
 protected:
  ChunkStagesTest() {
    for (unsigned i = 0; i < 3; ++i) parts_.push_back(testing::patterned_bytes(300000 + i, 40 + i));
    const std::string whole = parts_[0] + parts_[1] + parts_[2];
    entry_ = {"data/world.pak", whole.size(), blake2b_256(whole)};
    member_.name = member_.relative = "data/world.pak";
    member_.destination = dir_ / "world.pak";
    member_.stat = {whole.size(), whole.size(), crc32_update(0, whole.data(), whole.size()), 0, false};
    member_.signed_entry = &entry_;
    whole_ = whole;
  }
  fs::path copy_path() const { return temporary_path_for(member_.destination); }

  // Hands over the chunks, the first made by `first`, the second by `second`
  // (each given what the other is told when done), the third at once.
  std::future<std::unique_ptr<TemporaryCopy>> run(ChunkStages& stages, std::function<std::string()> first,
                                                  std::function<std::string()> second) {
    auto copy = stages.take_copy();
    for (const auto& part : parts_) EXPECT_TRUE(stages.make_room(part.size()));
    stages.add(std::move(first));
    stages.add(std::move(second));
    stages.add([third = parts_[2]] { return third; });
    stages.end();
    return copy;
  }

  testing::TempDir dir_;
  std::vector<std::string> parts_;
  std::string whole_;
  ManifestEntry entry_;
  PlannedMember member_;
  WorkerPool pool_{2};
  std::promise<void> second_done_;
};

TEST_F(ChunkStagesTest, ChunksMadeOutOfOrderAreWrittenInTheirOrder) {
  ChunkStages stages(member_, pool_, 1 << 20, nullptr);
  auto copy = run(
      stages,
      [this, done = second_done_.get_future().share()] {
        done.wait();
        return parts_[0];
      },
      [this] {
        second_done_.set_value();
        return parts_[1];
      });
  const auto written = copy.get();
  EXPECT_TRUE(read_file(written->path()) == whole_);
}

TEST_F(ChunkStagesTest, TheFirstFailureInTheChunksOrderIsTheCopysAndNoCopyStays) {
  ChunkStages stages(member_, pool_, 1 << 20, nullptr);
  auto copy = run(
      stages,
      [done = second_done_.get_future().share()]() -> std::string {
        done.wait();
        throw ArchiveError("the first chunk is damaged");
      },
      [this]() -> std::string {
        second_done_.set_value();
        throw ArchiveError("the second chunk is damaged");
      });
  try {
    copy.get();
    ADD_FAILURE() << "written";
  } catch (const ArchiveError& error) {
    EXPECT_STREQ(error.what(), "the first chunk is damaged");
  }
  EXPECT_FALSE(fs::exists(copy_path()));
}

// The whole content is checked too, against the directory's CRC-32 and the
// signed size: chunks that each pass their rows may still not be the member
// the directory lists, and that is the archive's fault.
TEST_F(ChunkStagesTest, AWholeOtherThanTheDirectorysFailsAsTheArchives) {
  parts_[1][5] ^= 1;
  ChunkStages stages(member_, pool_, 1 << 20, nullptr);
  auto copy = run(stages, [this] { return parts_[0]; }, [this] { return parts_[1]; });
  EXPECT_THROW(copy.get(), ArchiveError);
  EXPECT_FALSE(fs::exists(copy_path()));
}

TEST_F(ChunkStagesTest, AWholeOtherThanItsSignedSizeIsRefused) {
  entry_.size += 1;
  ChunkStages stages(member_, pool_, 1 << 20, nullptr);
  auto copy = run(stages, [this] { return parts_[0]; }, [this] { return parts_[1]; });
  EXPECT_THROW(copy.get(), ReleaseRefused);
  EXPECT_FALSE(fs::exists(copy_path()));
}

// The player's Skip while the workers make chunks: the copy ends as skipped
// and is gone, and nothing more is taken.
TEST_F(ChunkStagesTest, ASkipWhileChunksAreMadeEndsAsSkippedAndLeavesNoCopy) {
  std::atomic<bool> skip{false};
  ChunkStages stages(member_, pool_, parts_[0].size(), &skip);
  auto copy = stages.take_copy();
  ASSERT_TRUE(stages.make_room(parts_[0].size()));
  stages.add([&, done = second_done_.get_future().share()] {
    done.wait();
    return parts_[0];
  });
  stages.add([&] {
    skip = true;
    second_done_.set_value();
    return parts_[1];
  });
  // The budget is full until the first chunk is written, which the skip prevents.
  EXPECT_FALSE(stages.make_room(parts_[1].size()));
  EXPECT_THROW(copy.get(), Cancelled);
  EXPECT_FALSE(fs::exists(copy_path()));
}

}  // namespace
}  // namespace tallemor
