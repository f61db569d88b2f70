/*
 * Turns a character record into the texts shown for it, and its loosely typed JSON id into a
 * signed 64-bit number. The id conversion goes by the JSON type and either returns the exact value
 * or throws Error; it never rounds or falls back to a default.
 */
#include "character_lines.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "errors.h"
#include "text.h"

namespace tallemor {

std::string character_list_line(const CharacterRecord& character) {
  std::string line = character.name + "  |  Lv " + display_text(character.level) + "  |  " + character.class_name +
                     "  |  " + display_text(character.gender);
  if (character.online) {
    line += " [Online]";
  }
  return line;
}

std::string character_details_line(const std::optional<CharacterRecord>& character) {
  if (!character) {
    return "No characters on this account yet.";
  }
  return "Selected: " + character->name + " | Level " + display_text(character->level) + " | " +
         character->class_name + " | " + display_text(character->gender);
}

std::int64_t character_id_number(const nlohmann::json& id) {
  if (id.is_number_integer()) {
    // Checked while still unsigned: 9223372036854775808 would turn negative in the conversion
    // below.
    if (id.is_number_unsigned() && id.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      throw Error("The character id " + id.dump() + " is too large.");
    }
    return id.get<std::int64_t>();
  }
  if (id.is_number_float()) {
    // A fractional id names no character; sending a rounded one could delete another.
    const double value = id.get<double>();
    // The bound stays under 2^63, about 9.223e18, because casting a larger double is undefined.
    // 12.0 gives 12; 12.5 throws.
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.2e18) {
      return static_cast<std::int64_t>(value);
    }
    throw Error("The character id " + id.dump() + " is not a whole number.");
  }
  if (id.is_string()) {
    std::string text = trim_whitespace(id.get<std::string>());
    // from_chars accepts no leading plus, so "+42" becomes "42", while "+-5" keeps its plus and is
    // refused.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
      text.erase(0, 1);
    }
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // The number must use up the whole text: "12a" stops at the a and throws, as does an
    // out-of-range value.
    if (!text.empty() && error == std::errc() && stop == end) {
      return value;
    }
    throw Error("The character id \"" + id.get<std::string>() + "\" is not a number.");
  }
  if (id.is_null()) {
    throw Error("This character has no id.");
  }
  throw Error("The character id " + id.dump() + " is not a number.");
}

}  // namespace tallemor
