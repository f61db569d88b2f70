#pragma once
// How long a busy server asks to be left alone: its Retry-After header.

#include <chrono>
#include <optional>
#include <string_view>

namespace tallemor {

// The wait a Retry-After value asks for: delta-seconds, or an HTTP date
// ("Sun, 06 Nov 1994 08:49:37 GMT") counted from `now`, a date passed
// already asking for none. Nothing for anything else; a number too large to
// hold asks for seconds::max().
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value, std::chrono::system_clock::time_point now);

}  // namespace tallemor
