#pragma once
// Character rows of the account service turned into uniform records.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallemor {

inline constexpr std::uint64_t CF_WARRIOR = std::uint64_t{1} << 13;
inline constexpr std::uint64_t CF_MAGE = std::uint64_t{1} << 14;
inline constexpr std::uint64_t CF_ARCH = std::uint64_t{1} << 15;
inline constexpr std::uint64_t CF_HUNTER = std::uint64_t{1} << 28;
inline constexpr std::uint64_t CF_GOLEM = std::uint64_t{1} << 48;
inline constexpr std::uint64_t CF_DEMONCLASS = std::uint64_t{1} << 49;
inline constexpr std::uint64_t CF_JIN = std::uint64_t{1} << 55;
inline constexpr std::uint64_t CF_MONK = std::uint64_t{1} << 56;
inline constexpr std::uint64_t CF_BLOODSEEKER = std::uint64_t{1} << 57;
inline constexpr std::uint64_t CF_ARCHMONK = std::uint64_t{1} << 58;
inline constexpr std::uint64_t CF_SEYAN = std::uint64_t{1} << 61;

struct CharacterRecord {
  nlohmann::json id;     // as received (number or text); null when there is none
  std::string name;      // cleaned, never empty
  nlohmann::json level;  // as received; 1 when absent
  std::string class_name;  // the record's "class"; never empty
  nlohmann::json gender;   // as received; "Unknown" when absent
  bool online = false;
};

std::vector<CharacterRecord> normalize_character_records(const nlohmann::json& rows);
std::optional<CharacterRecord> _normalized_character_row(const nlohmann::json& row);
std::string class_name_from_flags(const nlohmann::json& flags_value);
std::uint64_t _flag_int(const nlohmann::json& value);
std::uint64_t _normalize_class_flags(std::uint64_t flags);

// How a received value reads in the windows ("5", "Female", "None", "True"...).
std::string display_text(const nlohmann::json& value);

// Truthiness of a reply member: null, false, 0, "", [] and {} are falsy.
bool json_truthy(const nlohmann::json& value);

}  // namespace tallemor
