#include "strict_json.h"

#include <set>
#include <vector>

namespace tallemor {

nlohmann::json parse_json_once_per_key(std::string_view text,
                                       const std::function<bool(const std::string&)>& keep_top_level) {
  using json = nlohmann::json;
  // The keys of the objects open, by depth. nlohmann tells no end of an
  // object it discards, so each object is found by its depth, not by counting
  // starts and ends: an object starting at a depth replaces whatever was
  // kept there, and a key at depth d belongs to the object started at d - 1.
  std::vector<std::set<std::string>> open_objects;
  json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open_objects.resize(static_cast<std::size_t>(depth));
      open_objects.emplace_back();
    } else if (event == json::parse_event_t::key) {
      const std::string key = parsed.get<std::string>();
      if (!open_objects.at(static_cast<std::size_t>(depth) - 1).insert(key).second) {
        throw JsonRefused("has the field \"" + key + "\" twice in one object");
      }
      if (depth == 1 && keep_top_level) return keep_top_level(key);
    }
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), callback);
  } catch (const json::exception& error) {
    throw JsonRefused(std::string("is not valid JSON (") + error.what() + ")");
  }
}

}  // namespace tallemor
