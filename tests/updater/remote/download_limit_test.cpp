// The player's download limit holds whichever way the archive travels.

#include <gtest/gtest.h>

#include <chrono>

#include "archive_server.h"
#include "clean_extraction.h"
#include "temp_dir.h"
#include "tree_listing.h"
#include "update_check.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveServer;
using testing::RangeAnswer;

// About two seconds of transfer at the limit.
constexpr std::uint64_t LIMIT = 500'000;

// The parameter is how the server answers range requests, which decides whether the archive is
// read in place or downloaded whole.
class DownloadLimit : public ::testing::TestWithParam<RangeAnswer> {};

TEST_P(DownloadLimit, TheArchiveArrivesNoFasterThanTheLimit) {
  testing::TempDir dir;
  testing::write_zip(dir / "game.zip", {{"data/game.bin", testing::patterned_bytes(1'000'000, 7), true}});
  const std::string archive = testing::read_file(dir / "game.zip");
  fs::create_directories(dir / "launcher");
  ArchiveServer server;
  server.set_answer(GetParam());
  server.publish("build 1", {archive, "\"build-1\"", ""});
  testing::write_file(dir / "launcher" / "launcher.properties",
                      "gameDirectory=" + testing::properties_value(dir / "install") + "\nversionFileUrl=" +
                          server.url("/version.txt") + "\ngameArchiveUrl=" + server.url("/game.zip") + "\n");

  // The clock starts once the archive is built and published, so that work can't pass for transfer
  // time.
  const auto started = std::chrono::steady_clock::now();
  const auto result = check_and_apply_update(dir / "launcher", nullptr, {}, UpdatePreferences{LIMIT});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;

  // A failed update may stop early or late, so its time would prove nothing about the limit.
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(testing::tree_listing(dir / "install"), testing::clean_extraction(archive));
  // Taken from the zip's real size, not the member's: 1,000,000 bytes at 500,000 a second would
  // give 2 s, and a floor of 1.6 s below.
  const double at_the_limit = static_cast<double>(archive.size()) / static_cast<double>(LIMIT);
  // Only a lower bound, so a slow machine can't fail it; the fifth taken off leaves room for
  // uneven pacing.
  EXPECT_GE(took.count(), 0.8 * at_the_limit) << "the archive came faster than the limit allows";
}

INSTANTIATE_TEST_SUITE_P(Paths, DownloadLimit, ::testing::Values(RangeAnswer::Honours, RangeAnswer::IgnoresRanges),
                         [](const auto& info) { return info.param == RangeAnswer::Honours ? "InPlace" : "Whole"; });

}  // namespace
}  // namespace tallemor
