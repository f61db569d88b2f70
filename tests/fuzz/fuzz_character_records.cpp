// An account service reply as received: JSON text, then its character rows
// turned into records with class names.

#include <set>

#include "character_records.h"
#include "fuzz_check.h"
#include "reply_json.h"
#include "text.h"

using namespace tallemor;

namespace {

const std::set<std::string> CLASS_NAMES_FROM_FLAGS{
    "Arch Monk", "Bloodseeker", "Golem", "Demon", "Monk", "Jin", "Arch Jin", "Seyan", "Arch Seyan",
    "Hunter", "Arch Hunter", "Warrior", "Arch Warrior", "Mage", "Arch Mage", "Adventurer"};

void check_records(const nlohmann::json& rows) {
  for (const CharacterRecord& record : normalize_character_records(rows)) {
    FUZZ_CHECK(!record.name.empty());
    FUZZ_CHECK(!record.class_name.empty());
    FUZZ_CHECK(is_valid_utf8(record.name));
    FUZZ_CHECK(is_valid_utf8(record.class_name));
    // What the windows show of each field.
    FUZZ_CHECK(is_valid_utf8(display_text(record.id)));
    FUZZ_CHECK(is_valid_utf8(display_text(record.level)));
    FUZZ_CHECK(is_valid_utf8(display_text(record.gender)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The account client decodes the body before parsing it.
  const auto reply = parse_reply_json(to_valid_utf8(fuzzing::as_text(data, size)));
  if (!reply) return 0;

  json_truthy(*reply);
  FUZZ_CHECK(is_valid_utf8(display_text(*reply)));
  if (reply->is_object()) {
    check_records(reply->value("characters", nlohmann::json(nullptr)));
    for (const auto& [key, member] : reply->items()) {
      FUZZ_CHECK(CLASS_NAMES_FROM_FLAGS.contains(class_name_from_flags(member)));
    }
  }
  check_records(*reply);
  return 0;
}
