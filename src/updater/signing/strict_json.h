#pragma once
// JSON the launcher reads from a release: one meaning only. nlohmann keeps
// the last of two equal keys and another reader might keep the first, so a
// signed text with both would mean two things; such a text is refused.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallemor {

// Why the text was refused, to follow its subject: "is not valid JSON (...)"
// or "has the field \"x\" twice in one object".
class JsonRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses `text`, refusing a key twice in any object. `keep_top_level`, when
// given, says which keys of the outermost object are kept: the values of the
// others are checked the same way but never held in memory.
nlohmann::json parse_json_once_per_key(std::string_view text,
                                       const std::function<bool(const std::string&)>& keep_top_level = {});

}  // namespace tallemor
