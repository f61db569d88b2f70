#pragma once
// How characters read in the character window, and the id a delete sends.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "character_records.h"

namespace tallemor {

// "{name}  |  Lv {level}  |  {class}  |  {gender}", then " [Online]" when online.
std::string character_list_line(const CharacterRecord& character);

// "Selected: {name} | Level {level} | {class} | {gender}", or
// "No characters on this account yet." without a selection.
std::string character_details_line(const std::optional<CharacterRecord>& character);

// The character's id as the integer the service expects. Throws Error for a
// character without an id or with one that is not a whole number.
std::int64_t character_id_number(const nlohmann::json& id);

}  // namespace tallemor
