/*
 * Checks that options turn into an integer mask and back without loss, and that unknown
 * resolutions give way to a default. Label-to-bool states and the mask are two views of one table,
 * OPTION_BITS, whose row order fixes the bits.
 */
#include "options.h"

#include <gtest/gtest.h>

namespace tallemor {
namespace {

TEST(Options, MaskAndStatesConvertBothWays) {
  auto none = option_states_from_mask(0);
  ASSERT_EQ(none.size(), 19u);
  for (const auto& [label, on] : none) EXPECT_FALSE(on) << label;
  EXPECT_EQ(compute_option_mask(none), 0);

  auto all = option_states_from_mask((1 << 19) - 1);
  for (const auto& [label, on] : all) EXPECT_TRUE(on) << label;
  EXPECT_EQ(compute_option_mask(all), (1 << 19) - 1);

  auto some = option_states_from_mask(1 | 64 | 262144);
  EXPECT_TRUE(some.at("Dark UI"));
  EXPECT_TRUE(some.at("Sound"));
  EXPECT_TRUE(some.at("Disable Maps"));
  EXPECT_FALSE(some.at("Right-click Menu"));
  EXPECT_EQ(compute_option_mask(some), 1 | 64 | 262144);
}

TEST(Options, BitsAboveTheTableAreDroppedOnTheWayBack) {
  // The table ends at bit 18, so bits 19 and 40 have no label to carry them through the states;
  // only 2 comes back.
  std::int64_t stored = (std::int64_t{1} << 19) | (std::int64_t{1} << 40) | 2;
  EXPECT_EQ(compute_option_mask(option_states_from_mask(stored)), 2);
  EXPECT_EQ(compute_option_mask(option_states_from_mask(-1)), (1 << 19) - 1);
}

TEST(Options, TableRowsAreConsecutiveBits) {
  for (std::size_t i = 0; i < OPTION_BITS.size(); ++i) {
    EXPECT_EQ(OPTION_BITS[i].bit, std::int64_t{1} << i) << OPTION_BITS[i].label;
  }
}

TEST(Options, UnknownResolutionsFallBackToTheFirst) {
  EXPECT_EQ(checked_resolution("1600x1200"), "1600x1200");
  EXPECT_EQ(checked_resolution("1600x1000"), "1600x1000");
  EXPECT_EQ(checked_resolution("1024x768"), "800x600");
  EXPECT_EQ(checked_resolution(""), "800x600");
  // The match is exact, so a capital X already makes a resolution unknown.
  EXPECT_EQ(checked_resolution("1600X1200"), "800x600");
}

}  // namespace
}  // namespace tallemor
