#pragma once
// Points in time as UTC text of the form "2027-01-31T12:00:00Z" (ISO 8601,
// whole seconds, no other offset).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tallemor {

using TimePoint = std::chrono::system_clock::time_point;

// Nothing for any other form or an impossible date or time.
std::optional<TimePoint> parse_utc_timestamp(std::string_view text);
// Whole seconds, rounded down.
std::string format_utc_timestamp(TimePoint when);

}  // namespace tallemor
