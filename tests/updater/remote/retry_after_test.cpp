#include "retry_after.h"

#include <gtest/gtest.h>

#include "utc_timestamp.h"

namespace tallemor {
namespace {

using namespace std::chrono_literals;

TEST(RetryAfter, ReadsSecondsAndDatesAndNothingElse) {
  struct Case {
    const char* value;
    std::optional<std::chrono::seconds> expected;
  };
  const auto now = *parse_utc_timestamp("2024-05-01T10:00:00Z");
  const std::vector<Case> cases{
      {"3", 3s},
      {" 120 ", 120s},
      {"0", 0s},
      {"99999999999999999999999", std::chrono::seconds::max()},
      {"Wed, 01 May 2024 10:00:30 GMT", 30s},
      {"Thu, 02 May 2024 10:00:00 GMT", 86400s},
      // A date passed already asks for no wait.
      {"Wed, 01 May 2024 09:00:00 GMT", 0s},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"2.5", std::nullopt},
      {"soon", std::nullopt},
      {"Wed, 31 Feb 2024 10:00:30 GMT", std::nullopt},
      {"Wed, 01 Foo 2024 10:00:30 GMT", std::nullopt},
      {"Wed, 01 May 2024 10:00:30 UTC", std::nullopt},
      {"Wednesday, 01-May-24 10:00:30 GMT", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_retry_after(c.value, now), c.expected) << '"' << c.value << '"';
  }
}

}  // namespace
}  // namespace tallemor
