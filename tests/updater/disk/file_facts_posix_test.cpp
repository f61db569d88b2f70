// The one look at a file's metadata the installed-files record relies on: the
// same size and time std::filesystem tells, so records written with those
// still vouch for their files, and nothing for what is not a regular file.

#include <gtest/gtest.h>

#include "file_facts.h"
#include "temp_dir.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;

TEST(FileFacts, ARegularFileHasTheSizeAndTimeTheLibraryTells) {
  testing::TempDir dir;
  const auto file = dir / "data.bin";
  testing::write_file(file, std::string(12345, 'x'));
  // A time with nanoseconds, as a copy from another disk may carry.
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(30) + std::chrono::nanoseconds(123456789));

  const auto facts = regular_file_facts(file);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->size, 12345u);
  EXPECT_EQ(facts->modified, fs::last_write_time(file).time_since_epoch().count());
}

TEST(FileFacts, NothingButARegularFileHasFacts) {
  testing::TempDir dir;
  testing::write_file(dir / "target.bin", "content");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "target.bin", dir / "link.bin");
  for (const char* name : {"folder", "link.bin", "missing.bin"}) {
    EXPECT_FALSE(regular_file_facts(dir / name)) << name;
  }
}

}  // namespace
}  // namespace tallemor
