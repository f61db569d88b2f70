// Download speed and time left in the progress window.

#include <gtest/gtest.h>

#include "transfer_rate.h"

namespace tallemor {
namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t MIB = 1024 * 1024;

TEST(TransferRate, SpeedAndTimeLeftFollowTheRecentReports) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::chrono::milliseconds, std::uint64_t>> reports;
    std::uint64_t total;
    std::string summary;
  };
  // In "steady", 4 MiB in 2 s gives 2 MB/s, and the 6 MiB left take 3 s. In "only the last seconds
  // count", the last 5 s brought 1 MiB, or 204.8 KB/s, shown as 205; averaging from the start
  // would give over 4 MB/s.
  const Case cases[] = {
      {"too early to say", {{0ms, 0}, {500ms, MIB}}, 10 * MIB, ""},
      {"steady", {{0ms, 0}, {1000ms, 2 * MIB}, {2000ms, 4 * MIB}}, 10 * MIB, "2.0 MB/s, about 3 seconds left"},
      {"size unknown", {{0ms, 0}, {2000ms, 3 * MIB}}, 0, "1.5 MB/s"},
      {"slow", {{0ms, 0}, {2000ms, 200 * 1024}}, 100 * MIB, "100 KB/s, about 17 minutes left"},
      {"only the last seconds count",
       {{0ms, 0}, {1000ms, 50 * MIB}, {6000ms, 51 * MIB}, {11000ms, 52 * MIB}},
       53 * MIB,
       "205 KB/s, about 5 seconds left"},
      {"a new transfer starts afresh", {{0ms, 0}, {2000ms, 8 * MIB}, {2100ms, 0}, {2600ms, MIB}}, 8 * MIB, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TransferRate rate;
    // The reports carry made-up time points, so a case spanning 11 seconds runs without waiting.
    const auto start = TransferRate::Clock::time_point{} + 1h;
    for (const auto& [at, done] : c.reports) {
      rate.record(start + at, done);
    }
    EXPECT_EQ(rate.summary(c.total), c.summary);
  }
}

TEST(TransferRate, TheDownloadLimitFollowsTheRateWhenInForce) {
  // The limit is divided by 1000 for display: 2500 reads as 2.5 and 500 as 0.5. Zero means no
  // limit and leaves the text as it was.
  EXPECT_EQ(with_download_limit("1.4 MB/s, about 12 seconds left", 2500),
            "1.4 MB/s, about 12 seconds left (limit 2.5 MB/s)");
  EXPECT_EQ(with_download_limit("", 500), "limit 0.5 MB/s");
  EXPECT_EQ(with_download_limit("1.4 MB/s", 0), "1.4 MB/s");
  EXPECT_EQ(with_download_limit("", 0), "");
}

TEST(TransferRate, TimeLeftReadsNaturally) {
  // Less than a second still reads as 1, not 0, and 90 s, or 1.5 minutes, is rounded up to 2.
  EXPECT_EQ(time_left_text(0.2), "about 1 second left");
  EXPECT_EQ(time_left_text(42), "about 42 seconds left");
  EXPECT_EQ(time_left_text(90), "about 2 minutes left");
  EXPECT_EQ(time_left_text(60 * 60 * 3), "about 3 hours left");
}

}  // namespace
}  // namespace tallemor
