// Updates whose connection drops in the middle of the archive: they go on
// from the bytes received (or start again when they must), pause 1, 2 and
// 4 s between attempts, and fail as before once the retries are used up.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "archive_server.h"
#include "clean_extraction.h"
#include "connection_retry.h"
#include "temp_dir.h"
#include "timed_skip.h"
#include "tree_listing.h"
#include "update_check.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing::ArchiveServer;
using testing::PublishedArchive;
using testing::RangeAnswer;

constexpr std::uint64_t KiB = 1024;
// What may travel beyond one archive: the end read first overlaps nothing
// later, so only request overheads remain.
constexpr std::uint64_t SLACK = 64 * KiB;

const std::string& build_archive(int build) {
  static std::map<int, std::string> made;
  auto [it, added] = made.try_emplace(build);
  if (added) {
    testing::TempDir scratch;
    testing::write_zip(scratch / "game.zip",
                       {{"data/first.bin", testing::patterned_bytes(1024 * KiB, 10 + static_cast<unsigned>(build)), true},
                        {"data/second.bin", testing::patterned_bytes(768 * KiB, 20 + static_cast<unsigned>(build)), true},
                        {"readme.txt", "build " + std::to_string(build) + "\n", false}});
    it->second = testing::read_file(scratch / "game.zip");
  }
  return it->second;
}

PublishedArchive published(int build) {
  return {build_archive(build), "\"build-" + std::to_string(build) + "\"",
          "Wed, 01 May 2024 10:00:0" + std::to_string(build) + " GMT"};
}

// An empty installation updated from one ArchiveServer. Pauses before a
// retry are recorded, not slept, unless a test says otherwise.
class LostConnection : public ::testing::Test {
 protected:
  fs::path launcher() const { return dir_ / "launcher"; }
  fs::path install() const { return dir_ / "install"; }

  LostConnection() {
    fs::create_directories(launcher());
    fs::create_directories(install());
    write_properties("");
    // The texts of a read ahead come from its own thread.
    progress_.on_text = [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      texts_.push_back(text);
    };
    progress_.on_amount = [this](ProgressPhase phase, std::uint64_t done, std::uint64_t) {
      std::lock_guard lock(mutex_);
      if (phase == ProgressPhase::Download) downloaded_.push_back(done);
    };
    progress_.skip = skip_.flag();
    seams_.pause_before_retry = [this](std::chrono::seconds pause, const http::CancelFlag*) {
      std::lock_guard lock(mutex_);
      pauses_.push_back(pause);
    };
  }

  // The launcher's properties, with `more` lines after the addresses.
  void write_properties(const std::string& more) {
    testing::write_file(launcher() / "launcher.properties",
                        "gameDirectory=" + testing::properties_value(install()) + "\nversionFileUrl=" +
                            server_.url("/version.txt") + "\ngameArchiveUrl=" + server_.url("/game.zip") + "\n" + more);
  }

  UpdateResult run(std::uint64_t download_limit = 0) {
    return check_and_apply_update(launcher(), &progress_, seams_, UpdatePreferences{download_limit});
  }

  std::vector<std::string> retry_texts() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& text : texts_) {
      if (text.starts_with("Connection lost")) found.push_back(text);
    }
    return found;
  }

  // Whether the download's count ever went back: the archive came again from its start.
  bool download_started_again() {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 1; i < downloaded_.size(); ++i) {
      if (downloaded_[i] < downloaded_[i - 1]) return true;
    }
    return false;
  }

  void expect_installed(int build) {
    EXPECT_EQ(testing::tree_listing(install()), testing::clean_extraction(build_archive(build)));
  }

  testing::TempDir dir_;
  ArchiveServer server_;
  UpdateProgress progress_;
  UpdateSeams seams_;
  testing::TimedSkip skip_;
  std::mutex mutex_;
  std::vector<std::string> texts_;
  std::vector<std::uint64_t> downloaded_;
  std::vector<std::chrono::seconds> pauses_;
};

// Which way the archive travels: read in place over ranges, or downloaded
// whole (the server refuses the range counted from the end that reading in
// place starts with, but continues a download).
struct PathCase {
  const char* name;
  RangeAnswer answer;
};

const PathCase IN_PLACE{"InPlace", RangeAnswer::Honours};
const PathCase WHOLE{"Whole", RangeAnswer::NoSuffixRanges};

class LostConnectionPaths : public LostConnection, public ::testing::WithParamInterface<PathCase> {
 protected:
  void SetUp() override {
    server_.set_answer(GetParam().answer);
    server_.publish("build 1", published(1));
  }
  std::uint64_t middle() const { return build_archive(1).size() / 3; }
};

TEST_P(LostConnectionPaths, ACutOnceGoesOnFromTheBytesReceived) {
  server_.cut_at(middle(), 1);

  const auto result = run();

  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(server_.cuts_left(), 0) << "the connection was never cut";
  expect_installed(1);
  EXPECT_LE(server_.bytes_sent(), build_archive(1).size() + SLACK);
  EXPECT_FALSE(download_started_again());
  EXPECT_THAT(pauses_, ElementsAre(1s));
  EXPECT_THAT(retry_texts(), ElementsAre("Connection lost, retrying in 1 s..."));
  // The step under way is told again once the retry starts.
  std::lock_guard lock(mutex_);
  const auto retry = std::find(texts_.begin(), texts_.end(), "Connection lost, retrying in 1 s...");
  ASSERT_NE(retry + 1, texts_.end());
  EXPECT_EQ(*(retry + 1), "Downloading update from Dropbox...");
}

// The pauses are the real ones, 1, 2 and 4 s, told as they begin; the last
// failure is the update's, worded as without retries.
TEST_P(LostConnectionPaths, ACutEveryTimeFailsAfterThreeRetries) {
  server_.cut_at(middle(), 1000);

  const auto result = run();

  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.message, StartsWith("Update download/apply failed: "));
  EXPECT_EQ(server_.cuts_left(), 1000 - 4);
  EXPECT_THAT(pauses_, ElementsAre(1s, 2s, 4s));
  EXPECT_THAT(retry_texts(), ElementsAre("Connection lost, retrying in 1 s...", "Connection lost, retrying in 2 s...",
                                         "Connection lost, retrying in 4 s..."));
  EXPECT_FALSE(fs::exists(launcher() / ".launcher_remote_version.txt"));
}

// An archive published between two attempts is not mixed with the bytes of
// the old one: the If-Range answer brings it whole, from its start.
TEST_P(LostConnectionPaths, AnArchiveChangedBetweenAttemptsStartsAgain) {
  server_.cut_at(middle(), 1);
  server_.publish_at_cut(published(2));

  const auto result = run();

  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(server_.cuts_left(), 0);
  expect_installed(2);
  EXPECT_THAT(pauses_, ElementsAre(1s));
}

// Skip ends the pause before a retry at once, whichever thread waits in it.
TEST_P(LostConnectionPaths, SkipEndsThePauseBeforeARetry) {
  server_.cut_at(middle(), 1000);
  seams_.pause_before_retry = [](std::chrono::seconds, const http::CancelFlag* cancel) {
    sleep_unless_cancelled(60s, cancel);
  };
  progress_.on_text = [this](const std::string& text) {
    if (text.starts_with("Connection lost") && !skip_.pressed()) skip_.press();
  };

  const auto result = run();
  const auto answered = skip_.since_pressed();

  EXPECT_TRUE(result.skipped);
  ASSERT_TRUE(skip_.pressed());
  EXPECT_LT(answered, testing::SKIP_ANSWERED_WITHIN) << "the update did not stop soon after the skip";
  EXPECT_FALSE(fs::exists(launcher() / ".launcher_remote_version.txt"));
}

// An answer that falls silent mid-archive, its connection still open, is
// noticed by the read time-out (5 s here, the least the launcher takes, where
// the defaults wait two minutes) and tried again from the bytes received.
TEST_P(LostConnectionPaths, AStallMidArchiveIsNoticedByTheReadTimeOutAndRetried) {
  write_properties("connectTimeout=1000\nreadTimeout=4000\n");
  server_.stall_at(middle(), 1);

  const auto started = std::chrono::steady_clock::now();
  const auto result = run();
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(server_.stalling()) << "the answer never fell silent";
  EXPECT_EQ(server_.cuts_left(), 0);
  expect_installed(1);
  EXPECT_LE(server_.bytes_sent(), build_archive(1).size() + SLACK);
  EXPECT_FALSE(download_started_again());
  EXPECT_THAT(pauses_, ElementsAre(1s));
  EXPECT_THAT(retry_texts(), ElementsAre("Connection lost, retrying in 1 s..."));
  // Silence is told from a slow answer only by waiting out the time-out.
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 60s) << "the stall was not noticed by the configured read time-out";
}

INSTANTIATE_TEST_SUITE_P(Paths, LostConnectionPaths, ::testing::Values(IN_PLACE, WHOLE),
                         [](const auto& info) { return std::string(info.param.name); });

// A server without ranges answers the continuation with the whole archive,
// which replaces what arrived before.
TEST_F(LostConnection, WithoutRangesTheDownloadStartsAgainFromZero) {
  server_.set_answer(RangeAnswer::IgnoresRanges);
  server_.publish("build 1", published(1));
  server_.cut_at(build_archive(1).size() / 3, 1);

  const auto result = run();

  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(server_.cuts_left(), 0);
  expect_installed(1);
  EXPECT_TRUE(download_started_again());
  EXPECT_THAT(pauses_, ElementsAre(1s));
}

// A connection lost for good in the middle of a member too large to hold in
// memory, read in place: its pieces are already being inflated, checked and
// written on threads of their own when the bytes stop. Its old file stays,
// the member after it is not touched, and no copy is left.
TEST_F(LostConnection, LostForGoodInsideAStreamedMemberLeavesTheOldFiles) {
  server_.set_answer(RangeAnswer::Honours);
  testing::TempDir scratch;
  testing::write_zip(scratch / "game.zip", {{"a_first.txt", "new first\n", false},
                                            {"data/large.bin", testing::patterned_bytes(20 * 1024 * KiB, 31), true},
                                            {"z_last.txt", "new last\n", false}});
  const std::string archive = testing::read_file(scratch / "game.zip");
  server_.publish("build 3", {archive, "\"build-3\"", "Wed, 01 May 2024 10:00:03 GMT"});
  testing::write_file(install() / "data" / "large.bin", "old large\n");
  testing::write_file(install() / "z_last.txt", "old last\n");
  // The large member holds nearly all of the archive: its middle is the archive's.
  server_.cut_at(archive.size() / 2, 1000);

  const auto result = run();

  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.message, StartsWith("Update download/apply failed: "));
  EXPECT_EQ(server_.cuts_left(), 1000 - 4) << "the connection was not cut inside the large member every time";
  EXPECT_EQ(testing::read_file(install() / "data" / "large.bin"), "old large\n");
  EXPECT_EQ(testing::read_file(install() / "z_last.txt"), "old last\n");
  EXPECT_FALSE(testing::has_leftover_temporary(install()));
  EXPECT_FALSE(fs::exists(launcher() / ".launcher_remote_version.txt"));
}

}  // namespace
}  // namespace tallemor
