#pragma once
// The date form HTTP headers carry (Date, Last-Modified, Retry-After).

#include <chrono>
#include <optional>
#include <string_view>

namespace tallemor::http {

// "Sun, 06 Nov 1994 08:49:37 GMT" (IMF-fixdate, the one form servers must
// send); nothing for anything else.
std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text);

}  // namespace tallemor::http
