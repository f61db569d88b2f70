/*
 * Turns a Retry-After value into a wait, trying plain digits first and an HTTP date second.
 */
#include "retry_after.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "http_date.h"
#include "text.h"

namespace tallemor {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::chrono::seconds> parse_retry_after(std::string_view value, std::chrono::system_clock::time_point now) {
  const std::string text = trim_whitespace(value);
  if (all_digits(text)) {
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // On overflow from_chars leaves seconds at 0, so without this line a 20-digit number would
    // mean no wait.
    if (error == std::errc::result_out_of_range) return std::chrono::seconds::max();
    return std::chrono::seconds(seconds);
  }
  const auto date = http::parse_http_date(text);
  if (!date) return std::nullopt;
  // Rounded up, so 1.2 seconds left becomes 2 and the wait doesn't end before the date.
  const auto wait = std::chrono::ceil<std::chrono::seconds>(*date - now);
  return std::max(wait, std::chrono::seconds(0));
}

}  // namespace tallemor
