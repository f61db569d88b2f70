/*
 * Converts between time points and a fixed 20-character UTC text; parsing checks the layout first,
 * then the digits, then the calendar.
 */
#include "utc_timestamp.h"

#include <cstdio>

namespace tallemor {

namespace {

// Reads `count` decimal digits from `at`, so "07" gives 7; a sign or space yields nothing. It
// doesn't check the length: the caller must ensure that at + count lies within `text`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<TimePoint> parse_utc_timestamp(std::string_view text) {
  using namespace std::chrono;
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  const auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  // Seconds stop at 59, so a leap second written as 60 is refused.
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // The calendar check catches days a month lacks, such as 2027-02-29.
  if (!date.ok()) return std::nullopt;
  return time_point_cast<system_clock::duration>(sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s});
}

std::string format_utc_timestamp(TimePoint when) {
  using namespace std::chrono;
  // floor rounds towards the past even before 1970, where a cast would round towards zero: half a
  // second before the epoch becomes -1 s, then day -1 plus 86399 s, printed as
  // 1969-12-31T23:59:59Z.
  const auto whole = floor<seconds>(when);
  const auto date_part = floor<days>(whole);
  const year_month_day date{date_part};
  const hh_mm_ss time{whole - date_part};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace tallemor
