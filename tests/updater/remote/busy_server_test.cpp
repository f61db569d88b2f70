// A server (or its CDN) that answers a range request with a passing error,
// 5xx or 429: the request is asked again after the usual pauses, or the wait
// its Retry-After names (within the longest pause), and the archive is still
// read in place; only a server busy through every retry sends the update to
// a download of the whole archive.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "archive_server.h"
#include "clean_extraction.h"
#include "ranged_archive_source.h"
#include "temp_dir.h"
#include "tree_listing.h"
#include "update_check.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using ::testing::SizeIs;
using testing::ArchiveServer;

constexpr std::size_t KiB = 1024;

// Larger than the end read first, so members come in requests of their own.
const std::string& archive() {
  static const std::string made = [] {
    testing::TempDir scratch;
    testing::write_zip(scratch / "game.zip", {{"data/large.bin", testing::patterned_bytes(512 * KiB, 5), true},
                                              {"readme.txt", "read me\n", false}});
    return testing::read_file(scratch / "game.zip");
  }();
  return made;
}

std::vector<std::string> retrying_texts(const std::vector<std::chrono::seconds>& pauses) {
  std::vector<std::string> texts;
  for (const auto pause : pauses) texts.push_back(retrying_text(pause));
  return texts;
}

// An empty installation updated from one ArchiveServer; pauses before a
// retry are recorded, not slept.
class BusyServer : public ::testing::Test {
 protected:
  fs::path launcher() const { return dir_ / "launcher"; }
  fs::path install() const { return dir_ / "install"; }

  BusyServer() {
    fs::create_directories(launcher());
    fs::create_directories(install());
    testing::write_file(launcher() / "launcher.properties",
                        "gameDirectory=" + testing::properties_value(install()) + "\nversionFileUrl=" +
                            server_.url("/version.txt") + "\ngameArchiveUrl=" + server_.url("/game.zip") + "\n");
    server_.publish("build 1", {archive(), "\"build-1\"", "Wed, 01 May 2024 10:00:00 GMT"});
    // The texts of a read ahead come from its own thread.
    progress_.on_text = [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      if (text.starts_with("Connection lost")) retry_texts_.push_back(text);
    };
    seams_.pause_before_retry = [this](std::chrono::seconds pause, const http::CancelFlag*) {
      std::lock_guard lock(mutex_);
      pauses_.push_back(pause);
    };
  }

  UpdateResult run() { return check_and_apply_update(launcher(), &progress_, seams_); }

  void expect_installed() { EXPECT_EQ(testing::tree_listing(install()), testing::clean_extraction(archive())); }

  testing::TempDir dir_;
  ArchiveServer server_;
  UpdateProgress progress_;
  UpdateSeams seams_;
  std::mutex mutex_;
  std::vector<std::string> retry_texts_;
  std::vector<std::chrono::seconds> pauses_;
};

struct BusyCase {
  const char* name;
  int first_served;  // range requests answered before the busy ones: 0 is the archive's end, 1 the read ahead
  int times;
  int status;
  const char* retry_after;
  std::vector<std::chrono::seconds> pauses;
};

void PrintTo(const BusyCase& c, std::ostream* out) { *out << c.name; }

class BusyForAWhile : public BusyServer, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyForAWhile, TheArchiveIsStillReadInPlace) {
  const auto& param = GetParam();
  server_.answer_ranges_busy(param.first_served, param.times, param.status, param.retry_after);

  const auto result = run();

  EXPECT_TRUE(result.ok) << result.message;
  expect_installed();
  EXPECT_EQ(server_.whole_gets(), 0);
  const auto busy = server_.busy_ranges();
  ASSERT_THAT(busy, SizeIs(param.times));
  for (const auto& range : busy) {
    EXPECT_EQ(range.starts_with("bytes=-"), param.first_served == 0) << range;
  }
  EXPECT_THAT(pauses_, ElementsAreArray(param.pauses));
  EXPECT_THAT(retry_texts_, ElementsAreArray(retrying_texts(param.pauses)));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, BusyForAWhile,
    ::testing::Values(BusyCase{"EndTwice503", 0, 2, 503, "", {1s, 2s}},
                      BusyCase{"End429RetryAfter3", 0, 1, 429, "3", {3s}},
                      BusyCase{"EndRetryAfterAnHourIsCapped", 0, 1, 503, "3600", {4s}},
                      BusyCase{"EndRetryAfterUnreadableIsIgnored", 0, 1, 503, "soon", {1s}},
                      BusyCase{"ReadAhead503", 1, 1, 503, "", {1s}},
                      // Each pause is the longer of the step and the server's wait.
                      BusyCase{"ReadAheadTwice502RetryAfter2", 1, 2, 502, "2", {2s, 2s}},
                      BusyCase{"ReadAheadRetryAfterDateIsCapped", 1, 1, 503, "Fri, 01 Jan 2100 00:00:00 GMT", {4s}}),
    [](const auto& info) { return std::string(info.param.name); });

class BusyForGood : public BusyServer, public ::testing::WithParamInterface<int> {};

TEST_P(BusyForGood, TheWholeArchiveIsDownloadedAfterTheRetries) {
  server_.answer_ranges_busy(GetParam(), 1000, 503, "");

  const auto result = run();

  EXPECT_TRUE(result.ok) << result.message;
  expect_installed();
  EXPECT_EQ(server_.whole_gets(), 1);
  EXPECT_THAT(server_.busy_ranges(), SizeIs(4));
  EXPECT_THAT(pauses_, ElementsAreArray({1s, 2s, 4s}));
}

INSTANTIATE_TEST_SUITE_P(Requests, BusyForGood, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "End" : "ReadAhead"; });

// A member read on demand, outside any read ahead, rides out a busy answer too.
TEST(BusyServerOnDemand, AMemberReadOnDemandWaitsAndArrives) {
  ArchiveServer server;
  server.publish("", {archive(), "\"build-1\"", ""});
  std::vector<std::chrono::seconds> pauses;
  TransferPolicy policy;
  policy.retry.pause = [&](std::chrono::seconds pause, const http::CancelFlag*) { pauses.push_back(pause); };
  RangedArchiveSource source(server.url("/game.zip"), policy, nullptr);
  server.answer_ranges_busy(0, 1, 503, "2");

  const ZipReader zip = source.open_reader();
  std::string content;
  for (std::uint64_t index = 0; index < zip.member_count(); ++index) {
    if (zip.member_name(index) != "data/large.bin") continue;
    auto reader = zip.open_member(index);
    char buffer[64 * KiB];
    while (const std::size_t count = reader.read(buffer, sizeof buffer)) content.append(buffer, count);
  }

  EXPECT_EQ(content, testing::patterned_bytes(512 * KiB, 5));
  const auto busy = server.busy_ranges();
  ASSERT_THAT(busy, SizeIs(1));
  EXPECT_FALSE(busy[0].starts_with("bytes=-")) << busy[0];
  EXPECT_THAT(pauses, ElementsAreArray({2s}));
}

}  // namespace
}  // namespace tallemor
