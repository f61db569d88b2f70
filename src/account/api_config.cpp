/*
 * Builds the account service settings from the launcher's properties, with a default for a value
 * that is absent or unusable. The time-out must parse as a whole, so text such as "30s" gives the
 * default and not 30.
 */
#include "account_client.h"

#include <limits>
#include <optional>
#include <string_view>

#include "defaults.h"
#include "properties.h"
#include "text.h"

namespace tallemor {

namespace {

// A decimal integer with an optional sign, single underscores allowed between
// digits; values beyond 64 bits saturate. Nothing for any other text.
std::optional<std::int64_t> parse_decimal(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  constexpr std::uint64_t limit = std::numeric_limits<std::int64_t>::max();
  std::uint64_t value = 0;
  bool any_digit = false;
  bool after_digit = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    // Clearing after_digit makes a second underscore fall through to the digit test and fail, and
    // a trailing one fail after the loop: "1_000" reads as 1000, while "_5", "1__0" and "5_" give
    // nothing.
    if (c == '_' && after_digit) {
      after_digit = false;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    value = value > limit ? value : value * 10 + static_cast<unsigned>(c - '0');
    any_digit = after_digit = true;
  }
  if (!any_digit || !after_digit) return std::nullopt;
  if (value > limit) value = limit;
  return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

}  // namespace

ApiConfig _launcher_api_config(const std::filesystem::path& base_dir) {
  const Properties properties = _load_launcher_properties(base_dir);
  ApiConfig config;
  auto url = properties.find("accountApiUrl");
  config.url = url != properties.end() && !url->second.empty() ? url->second : std::string(DEFAULT_ACCOUNT_API_URL);
  config.timeout_ms = DEFAULT_API_TIMEOUT_MS;
  if (auto timeout = properties.find("accountApiTimeout"); timeout != properties.end()) {
    // Zero and negative numbers parse and are returned as they are; _post_api raises them to its
    // own minimum.
    config.timeout_ms = parse_decimal(trim_whitespace(timeout->second)).value_or(DEFAULT_API_TIMEOUT_MS);
  }
  return config;
}

}  // namespace tallemor
