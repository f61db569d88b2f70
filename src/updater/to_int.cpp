/*
 * Turns optional text into a signed 64-bit integer: absent or malformed text gives the caller's
 * fallback, while a number out of range is clamped to the nearer limit.
 */
#include <charconv>
#include <limits>

#include "text.h"
#include "update_check.h"

namespace tallemor {

std::int64_t _to_int(const std::optional<std::string>& value, std::int64_t fallback) {
  if (!value) return fallback;
  std::string text = trim_whitespace(*value);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Checked before parsing because from_chars stops quietly at the first non-digit: "12ms" would
  // otherwise give 12 instead of the fallback.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return fallback;
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  (void)end;
  // A number too large to hold is still a number: take the nearest one that fits.
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // On overflow from_chars leaves magnitude at 0, so its error must be tested too.
  if (error == std::errc::result_out_of_range || magnitude > max) {
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  auto number = static_cast<std::int64_t>(magnitude);
  return negative ? -number : number;
}

}  // namespace tallemor
