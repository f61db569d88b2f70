#include "account_client.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <regex>

#include "defaults.h"
#include "errors.h"
#include "http_client.h"
#include "text.h"

namespace tallemor {

namespace {

// The page holding the count is a small web page; a larger answer is refused unread.
constexpr std::size_t MAX_ONLINE_PAGE = 1 << 20;

const std::regex& online_count_pattern() {
  static const std::regex pattern(R"(<span class="pill"><strong>([0-9]+)</strong> online</span>)",
                                  std::regex::ECMAScript | std::regex::icase);
  return pattern;
}

std::chrono::milliseconds to_timeout(double seconds) {
  constexpr double longest_ms = 1e12;  // about thirty years
  const double ms = seconds * 1000.0;
  if (!(ms >= 1.0)) return std::chrono::milliseconds(1);
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(std::min(ms, longest_ms))));
}

std::int64_t count_from_page(const std::string& page) {
  std::smatch match;
  if (std::regex_search(page, match, online_count_pattern())) {
    try {
      return std::stoll(match[1].str());
    } catch (const std::out_of_range&) {
      // a count beyond any integer is no count
    }
  }
  throw Error("Could not read online player count.");
}

}  // namespace

std::int64_t fetch_online_player_count_from(const std::string& url, double timeout_sec) {
  http::Request request;
  request.method = "GET";
  request.url = url;
  request.headers = {{"User-Agent", std::string(USER_AGENT)}};
  request.timeout = to_timeout(timeout_sec);
  // Bounded in time and size as a whole, like the account requests.
  request.deadline = request.timeout;
  request.max_body = MAX_ONLINE_PAGE;
  const http::Response response = http::perform_checked(request);
  return count_from_page(to_valid_utf8(response.body));
}

std::int64_t fetch_online_player_count(double timeout_sec) {
  return fetch_online_player_count_from(std::string(DEFAULT_ONLINE_URL), timeout_sec);
}

}  // namespace tallemor
