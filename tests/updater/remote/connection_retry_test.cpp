// The real pause before a retry, which every update test replaces: it lasts
// its whole time unless skipped, and a skip from another thread ends it soon.

#include "connection_retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "errors.h"
#include "timed_skip.h"

namespace tallemor {
namespace {

using namespace std::chrono_literals;

TEST(RetryPause, LastsItsWholeTimeUnlessSkipped) {
  const http::CancelFlag never_set{false};
  for (const http::CancelFlag* cancel : {static_cast<const http::CancelFlag*>(nullptr), &never_set}) {
    SCOPED_TRACE(cancel == nullptr ? "no skip to watch" : "a skip never set");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(sleep_unless_cancelled(1s, cancel));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
  }
}

// About a tenth of a second is promised after the skip; a second allows for
// a loaded machine and still tells a pause that ignores the skip.
TEST(RetryPause, ASkipEndsItSoon) {
  testing::TimedSkip already;
  already.press();
  EXPECT_THROW(sleep_unless_cancelled(60s, already.flag()), Cancelled);
  EXPECT_LT(already.since_pressed(), 1s) << "a skip set before the pause";

  testing::TimedSkip skip;
  std::thread player([&] {
    std::this_thread::sleep_for(300ms);
    skip.press();
  });
  EXPECT_THROW(sleep_unless_cancelled(60s, skip.flag()), Cancelled);
  const auto answered = skip.since_pressed();
  player.join();
  EXPECT_LT(answered, 1s) << "a skip set from another thread during the pause";
}

}  // namespace
}  // namespace tallemor
