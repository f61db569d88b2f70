/*
 * Checks that a download limit typed as a decimal text becomes a whole number of thousandths and
 * turns back into the same value.
 */
#include "download_limit.h"

#include <gtest/gtest.h>

namespace tallemor {
namespace {

TEST(DownloadLimit, TextReadsAsKilobytesPerSecond) {
  // "2.5" is 2500, so three decimals are the finest step and "1.2345" is refused instead of
  // rounded. Empty text means 0, while "." without a digit is an error.
  const std::vector<std::pair<const char*, std::optional<std::uint32_t>>> cases = {
      {"", 0},           {" 0 ", 0},        {"2.5", 2500},     {"10", 10000},     {"0.125", 125},
      {".5", 500},       {"7.", 7000},      {"999999.999", 999999999},
      {"-1", std::nullopt},      {"+1", std::nullopt},       {"1.2345", std::nullopt},
      {"1000000", std::nullopt}, {"1,5", std::nullopt},      {".", std::nullopt},
      {"1e3", std::nullopt},     {"fast", std::nullopt},     {"1.2.3", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_download_limit(text), expected) << '"' << text << '"';
  }
}

TEST(DownloadLimit, WrittenWithoutTrailingZerosAndReadBack) {
  const std::vector<std::pair<std::uint32_t, const char*>> cases = {
      {0, "0"}, {2500, "2.5"}, {10000, "10"}, {125, "0.125"}, {1, "0.001"}, {999999999, "999999.999"}};
  for (const auto& [limit, text] : cases) {
    EXPECT_EQ(download_limit_text(limit), text);
    // The short form must lose nothing: 125 is written "0.125" and reads back as 125.
    EXPECT_EQ(parse_download_limit(text), limit);
  }
  // One unit is 1000 bytes, not 1024.
  EXPECT_EQ(download_limit_bytes(2500), 2'500'000u);
}

}  // namespace
}  // namespace tallemor
