#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallemor {

// Parses the text of a service reply; nothing when it is not JSON. Whole
// numbers too large for 64 bits keep their exact decimal text (as a JSON
// string) instead of becoming an approximate fraction, so a flag word's low
// bits survive.
std::optional<nlohmann::json> parse_reply_json(std::string_view text);

}  // namespace tallemor
