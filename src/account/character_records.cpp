#include "character_records.h"

#include "clean_name.h"
#include "text.h"

namespace tallemor {

namespace {

constexpr const char* DEFAULT_CLASS = "Adventurer";

// A row's name as text: names are texts, though a number is accepted as the
// service might send one; anything else counts as no name.
std::string raw_name(const nlohmann::json& row) {
  auto found = row.find("name");
  if (found == row.end()) return "";
  if (found->is_string()) return found->get<std::string>();
  if (found->is_number()) return display_text(*found);
  return "";
}

// The class a row states itself when it carries no flag word.
std::string stated_class(const nlohmann::json& row) {
  auto found = row.find("class");
  if (found == row.end() || !json_truthy(*found)) return DEFAULT_CLASS;
  if (found->is_string()) {
    std::string text = trim_whitespace(found->get_ref<const std::string&>());
    return text.empty() ? DEFAULT_CLASS : text;
  }
  if (found->is_array() || found->is_object()) return DEFAULT_CLASS;
  return display_text(*found);
}

CharacterRecord plain_name_record(std::string name) {
  CharacterRecord record;
  record.id = nullptr;
  record.name = std::move(name);
  record.level = 1;
  record.class_name = DEFAULT_CLASS;
  record.gender = "Unknown";
  record.online = false;
  return record;
}

}  // namespace

std::optional<CharacterRecord> _normalized_character_row(const nlohmann::json& row) {
  if (!row.is_object()) return std::nullopt;
  std::string name = clean_name(raw_name(row));
  if (name.empty()) return std::nullopt;

  // The first flag key present decides, even when its value is null.
  const nlohmann::json* flags = nullptr;
  for (const char* key : {"class_flags", "classFlags", "flags"}) {
    if (auto found = row.find(key); found != row.end()) {
      flags = &*found;
      break;
    }
  }

  CharacterRecord record;
  record.id = row.value("id", nlohmann::json(nullptr));
  record.name = std::move(name);
  record.level = row.contains("level") ? row["level"] : nlohmann::json(1);
  record.class_name = flags && !flags->is_null() ? class_name_from_flags(*flags) : stated_class(row);
  if (record.class_name.empty()) record.class_name = DEFAULT_CLASS;
  record.gender = row.contains("gender") ? row["gender"] : nlohmann::json("Unknown");
  record.online = row.contains("online") && json_truthy(row["online"]);
  return record;
}

std::vector<CharacterRecord> normalize_character_records(const nlohmann::json& rows) {
  std::vector<CharacterRecord> records;
  // Nothing, or anything that is not a list, holds no rows.
  if (!rows.is_array()) return records;
  for (const auto& row : rows) {
    if (row.is_string()) {
      std::string name = clean_name(row.get_ref<const std::string&>());
      if (!name.empty()) records.push_back(plain_name_record(std::move(name)));
    } else if (row.is_object()) {
      if (auto record = _normalized_character_row(row)) records.push_back(std::move(*record));
    }
  }
  return records;
}

}  // namespace tallemor
