#include "required_space.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "safe_extract.h"
#include "temp_dir.h"

namespace tallemor {
namespace {

using ::testing::HasSubstr;

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t HALF = std::uint64_t{1} << 63;
constexpr std::uint64_t QUARTER = std::uint64_t{1} << 62;

// Sizes a forged ZIP64 directory may state: added up with one more of the
// largest, they pass 2^64, so no disk has room for them.
TEST(RequireFreeSpace, SizesAddingPastTheLargestNumberNeverFit) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> sizes;
  };
  const std::vector<Case> cases{
      {"two halves, whose sum is zero once wrapped", {HALF, HALF}},
      {"the largest size and one byte", {MAX, 1}},
      {"a sum that fits, the copy of the largest that does not", {HALF, 1}},
      {"five quarters, whose sum wraps to a quarter", {QUARTER, QUARTER, QUARTER, QUARTER, QUARTER}},
  };
  const testing::TempDir dir;
  auto plan_writing = [&](const std::vector<std::uint64_t>& sizes) {
    ExtractionPlan plan;
    plan.root = dir.path();
    for (const std::uint64_t size : sizes) {
      PlannedMember member;
      member.stat.size = size;
      plan.members.push_back(member);
    }
    return plan;
  };
  // Almost every byte there is: only a sum that wrapped around fits.
  const FreeSpaceProbe nearly_endless = [](const std::filesystem::path&) { return MAX - 1; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      require_free_space(plan_writing(c.sizes), nearly_endless);
      ADD_FAILURE() << "NotEnoughSpace was not thrown";
    } catch (const NotEnoughSpace& refused) {
      EXPECT_THAT(refused.what(), HasSubstr("(" + size_text(MAX) + " needed"));
    }
  }

  // Large sizes that do add up within range still fit.
  EXPECT_NO_THROW(require_free_space(plan_writing({QUARTER, QUARTER}), nearly_endless));
}

}  // namespace
}  // namespace tallemor
