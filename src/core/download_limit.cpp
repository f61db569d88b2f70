/*
 * Converts limits between text in megabytes and whole kilobytes, using digits alone so that no
 * floating-point rounding occurs.
 */
#include "download_limit.h"

#include "text.h"

namespace tallemor {

namespace {

// The largest input, 999999.999, gives 999999999, which fits in 32 bits.
constexpr std::size_t MAX_WHOLE_DIGITS = 6;
constexpr std::size_t MAX_DECIMALS = 3;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::uint32_t> parse_download_limit(std::string_view text) {
  const std::string trimmed = trim_whitespace(text);
  if (trimmed.empty()) return 0;
  const auto point = trimmed.find('.');
  const std::string_view whole = std::string_view(trimmed).substr(0, point);
  const std::string_view decimals =
      point == std::string::npos ? std::string_view() : std::string_view(trimmed).substr(point + 1);
  // A lone "." is refused, but "2." and ".5" pass.
  if (whole.size() > MAX_WHOLE_DIGITS || decimals.size() > MAX_DECIMALS || (whole.empty() && decimals.empty())) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (const char c : whole) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // Each decimal lowers the scale: "2.5" gives value 25 and scale 100, so 2500.
  std::uint32_t scale = 1000;
  for (const char c : decimals) {
    if (!is_digit(c)) return std::nullopt;
    scale /= 10;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value * scale;
}

std::string download_limit_text(std::uint32_t kilobytes_per_second) {
  std::string text = std::to_string(kilobytes_per_second / 1000);
  std::string decimals = std::to_string(kilobytes_per_second % 1000);
  // Zero-padding keeps the place value: 2050 leaves "50", padded to "050" and trimmed to "05",
  // giving "2.05".
  decimals.insert(0, 3 - decimals.size(), '0');
  while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
  if (!decimals.empty()) text += "." + decimals;
  return text;
}

}  // namespace tallemor
