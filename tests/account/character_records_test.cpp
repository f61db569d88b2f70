/*
 * Checks how character rows from account replies become CharacterRecord values. The tests build
 * upwards: _flag_int turns a JSON value into a 64-bit word, _normalize_class_flags folds its class
 * bits, class_name_from_flags names the class, and normalize_character_records turns a whole list
 * into records. The last test covers display_text, which renders JSON values as text.
 */
#include "character_records.h"

#include <gtest/gtest.h>

#include "reply_json.h"

namespace tallemor {
namespace {

using json = nlohmann::json;

// Negative input wraps as two's complement, so -1 sets all 64 bits. Text may carry outer spaces, a
// sign, a 0x, 0o or 0b prefix, and single underscores between digits or after the prefix: 0x2000
// and 0o20000 are both 8192. A floating value gives 0 even when it is whole, as 8192.0 shows.
TEST(FlagInt, ReadsNumbersTextsAndBooleansAsA64BitWord) {
  struct Case {
    json value;
    std::uint64_t expected;
  } cases[] = {
      {nullptr, 0},
      {true, 1},
      {false, 0},
      {8192, 8192},
      {std::uint64_t{1} << 63, std::uint64_t{1} << 63},
      {-1, ~std::uint64_t{0}},
      {-8192, std::uint64_t{0} - 8192},
      {"8192", 8192},
      {"  8192\t", 8192},
      {"+8192", 8192},
      {"-8192", std::uint64_t{0} - 8192},
      {"0x2000", 8192},
      {"0X2000", 8192},
      {"-0x2000", std::uint64_t{0} - 8192},
      {"0o20000", 8192},
      {"0O20000", 8192},
      {"0b10000000000000", 8192},
      {"0B1", 1},
      {"8_192", 8192},
      {"0x_20_00", 8192},
      {"0", 0},
      {"00", 0},
      {"0_0", 0},
      {"-0", 0},
      // Beyond 64 bits only the low 64 bits remain: 2^64 + 8192, and -(2^64) - 1.
      {"18446744073709559808", 8192},
      {"-18446744073709551617", ~std::uint64_t{0}},
      {"0x1_0000_0000_0000_2000", 8192},
      // Not whole numbers as written in code: all give 0.
      {"", 0},
      {"   ", 0},
      {"word", 0},
      {"012", 0},
      {"0_7", 0},
      {"1.5", 0},
      {"1e3", 0},
      {"8__192", 0},
      {"_8192", 0},
      {"8192_", 0},
      {"0x", 0},
      {"0x_", 0},
      {"0b102", 0},
      {"0o8", 0},
      {"- 5", 0},
      {"+", 0},
      {1.5, 0},
      {8192.0, 0},
      {json::array({8192}), 0},
      {json::object({{"flags", 8192}}), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_flag_int(c.value), c.expected) << "value: " << c.value.dump();
  }
}

// The JSON library's own parser stores an integer too large for 64 bits as a double, for which
// _flag_int gives 0. Here parse_reply_json has to keep the digits: "a" is 2^64 + 8192, so 8192
// remains and names a Warrior.
TEST(FlagInt, WholeNumbersBeyond64BitsInARawReplyKeepTheirLowBits) {
  auto reply = parse_reply_json(R"({"a": 18446744073709559808, "b": -18446744073709551617, "c": 1.5e3, "d": 7})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(_flag_int((*reply)["a"]), 8192u);
  EXPECT_EQ(class_name_from_flags((*reply)["a"]), "Warrior");
  EXPECT_EQ(_flag_int((*reply)["b"]), ~std::uint64_t{0});
  EXPECT_TRUE((*reply)["c"].is_number_float());
  EXPECT_EQ((*reply)["d"], 7);
}

TEST(ClassFlags, NormalisationFoldsSpecialBitsAndKeepsOthers) {
  // Bits 0 and 63 take no part in the folding and must come through untouched.
  const std::uint64_t other = 1 | (std::uint64_t{1} << 63);
  EXPECT_EQ(_normalize_class_flags(CF_SEYAN | other), CF_WARRIOR | CF_MAGE | other);
  EXPECT_EQ(_normalize_class_flags(CF_ARCHMONK), CF_MONK | CF_ARCH | CF_WARRIOR);
  // Jin outranks Monk and Hunter, whose bits are cleared; the Seyan bit again gives way to Warrior
  // and Mage.
  EXPECT_EQ(_normalize_class_flags(CF_JIN | CF_MONK | CF_SEYAN | CF_HUNTER), CF_JIN | CF_WARRIOR | CF_MAGE);
  EXPECT_EQ(_normalize_class_flags(CF_MONK | CF_MAGE | CF_HUNTER), CF_MONK | CF_WARRIOR);
  EXPECT_EQ(_normalize_class_flags(CF_HUNTER | CF_MAGE), CF_HUNTER | CF_WARRIOR);
  EXPECT_EQ(_normalize_class_flags(CF_MAGE | CF_ARCH), CF_MAGE | CF_ARCH);
  EXPECT_EQ(_normalize_class_flags(CF_WARRIOR | CF_GOLEM), CF_WARRIOR | CF_GOLEM);
  EXPECT_EQ(_normalize_class_flags(other), other);
}

// Several class bits at once follow a precedence: Arch Monk, then Bloodseeker, Golem and Demon,
// with Golem also ahead of plain Monk. Demon takes no Arch prefix. The word -1 sets every bit yet
// gives Bloodseeker, which fits the folding above, where Jin clears Monk.
TEST(ClassFlags, FlagWordsGiveClassNames) {
  struct Case {
    json flags;
    const char* name;
  } cases[] = {
      {8192, "Warrior"},
      {16384, "Mage"},
      {CF_WARRIOR | CF_MAGE, "Seyan"},
      {CF_SEYAN, "Seyan"},
      {CF_WARRIOR | CF_MAGE | CF_ARCH, "Arch Seyan"},
      {CF_SEYAN | CF_ARCH, "Arch Seyan"},
      {CF_JIN, "Jin"},
      {CF_JIN | CF_MONK, "Jin"},
      {CF_JIN | CF_HUNTER | CF_ARCH, "Arch Jin"},
      {CF_ARCHMONK, "Arch Monk"},
      {CF_MONK | CF_ARCH, "Arch Monk"},
      {CF_MONK, "Monk"},
      {CF_MONK | CF_HUNTER | CF_MAGE, "Monk"},
      {CF_HUNTER, "Hunter"},
      {CF_HUNTER | CF_MAGE | CF_ARCH, "Arch Hunter"},
      {CF_WARRIOR | CF_ARCH, "Arch Warrior"},
      {CF_MAGE | CF_ARCH, "Arch Mage"},
      {CF_ARCH, "Adventurer"},
      {CF_BLOODSEEKER | CF_WARRIOR, "Bloodseeker"},
      {CF_GOLEM | CF_MAGE, "Golem"},
      {CF_DEMONCLASS | CF_WARRIOR | CF_ARCH, "Demon"},
      {CF_BLOODSEEKER | CF_GOLEM | CF_DEMONCLASS, "Bloodseeker"},
      {CF_GOLEM | CF_DEMONCLASS, "Golem"},
      {CF_ARCHMONK | CF_BLOODSEEKER, "Arch Monk"},
      {CF_MONK | CF_GOLEM, "Golem"},
      {-1, "Bloodseeker"},
      {0, "Adventurer"},
      {1, "Adventurer"},
      {"", "Adventurer"},
      {"word", "Adventurer"},
      {"012", "Adventurer"},
      {1.5, "Adventurer"},
      {nullptr, "Adventurer"},
      {"0x2000", "Warrior"},
      {" 0b100000000000000 ", "Mage"},
      {"0o100000", "Adventurer"},  // bit 15 alone: Arch without a base class
  };
  for (const auto& c : cases) {
    EXPECT_EQ(class_name_from_flags(c.flags), c.name) << "flags: " << c.flags.dump();
  }
}

// Failures are reported at lines inside this helper, so the name in the message tells which record
// was wrong.
void expect_record(const CharacterRecord& record, const json& id, const std::string& name, const json& level,
                   const std::string& class_name, const json& gender, bool online) {
  EXPECT_EQ(record.id, id) << name;
  EXPECT_EQ(record.name, name);
  EXPECT_EQ(record.level, level) << name;
  EXPECT_EQ(record.class_name, class_name) << name;
  EXPECT_EQ(record.gender, gender) << name;
  EXPECT_EQ(record.online, online) << name;
}

// Of the 14 rows, 8 give records; the number, null, nested list, blank text and the two objects
// without a usable name are skipped. Brackets, quotes, commas and spaces around a name are
// stripped.
TEST(CharacterRecords, RowsOfEveryShapeBecomeRecordsInOrder) {
  const json rows = json::parse(R"rows([
    "  Alice  ",
    5,
    {"name": "(Bob)", "id": 12, "level": 30, "gender": "Male", "class_flags": 8192, "online": true},
    null,
    ["nested"],
    "  ",
    {"name": "   ", "id": 1},
    {"id": 2, "level": 3},
    {"name": "'Cara',", "id": "c-3", "classFlags": "0x4000", "online": "0"},
    {"name": "Dax", "flags": "8192", "class": "Mage", "online": 0},
    {"name": "Eve", "classFlags": 16384, "class_flags": null, "class": "Arch Hunter"},
    {"name": "Fen", "classFlags": 16384, "class_flags": null},
    {"name": "Gil", "class": "", "level": null, "gender": null},
    {"name": 77, "class": "Seyan", "online": [0]}
  ])rows");
  const auto records = normalize_character_records(rows);
  ASSERT_EQ(records.size(), 8u);
  expect_record(records[0], nullptr, "Alice", 1, "Adventurer", "Unknown", false);
  expect_record(records[1], 12, "Bob", 30, "Warrior", "Male", true);
  expect_record(records[2], "c-3", "Cara", 1, "Mage", "Unknown", true);
  expect_record(records[3], nullptr, "Dax", 1, "Warrior", "Unknown", false);
  // A class_flags key that is present but null still hides classFlags, so 16384 is ignored for Eve
  // and Fen. Eve falls back to the class text; Fen has none and becomes an Adventurer.
  expect_record(records[4], nullptr, "Eve", 1, "Arch Hunter", "Unknown", false);
  expect_record(records[5], nullptr, "Fen", 1, "Adventurer", "Unknown", false);
  // Defaults replace missing keys only: an explicit null level or gender stays null.
  expect_record(records[6], nullptr, "Gil", nullptr, "Adventurer", nullptr, false);
  expect_record(records[7], nullptr, "77", 1, "Seyan", "Unknown", true);
}

// Bare text is a row only for normalize_character_records; this function refuses it. A name of
// nothing but brackets and spaces counts as missing.
TEST(CharacterRecords, OnlyObjectRowsWithANameGiveARecord) {
  EXPECT_FALSE(_normalized_character_row("Alice"));
  EXPECT_FALSE(_normalized_character_row(json::object()));
  EXPECT_FALSE(_normalized_character_row({{"name", "(  )"}}));
  EXPECT_FALSE(_normalized_character_row({{"name", nullptr}}));
  auto record = _normalized_character_row({{"name", " Hana "}, {"flags", CF_JIN}});
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, "Hana");
  EXPECT_EQ(record->class_name, "Jin");
}

// Emptiness and zero decide, not meaning: the texts "0" and "no" are true, and so is a list
// holding only 0.
TEST(CharacterRecords, OnlineFollowsTruthiness) {
  struct Case {
    json online;
    bool expected;
  } cases[] = {{true, true}, {1, true}, {-2, true}, {0.5, true}, {"0", true}, {"no", true},
               {json::array({0}), true}, {json::object({{"a", 0}}), true}, {false, false}, {0, false},
               {0.0, false}, {"", false}, {json::array(), false}, {json::object(), false}, {nullptr, false}};
  for (const auto& c : cases) {
    auto record = _normalized_character_row({{"name", "X"}, {"online", c.online}});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->online, c.expected) << c.online.dump();
  }
}

// An object or text outside a list is not taken as a single row, though inside a list either would
// be one.
TEST(CharacterRecords, NothingOrANonListHoldsNoRows) {
  EXPECT_TRUE(normalize_character_records(nullptr).empty());
  EXPECT_TRUE(normalize_character_records(json::object({{"name", "Alice"}})).empty());
  EXPECT_TRUE(normalize_character_records("Alice").empty());
}

// Text is bare at the top level but gets single quotes inside a list or object, where an
// apostrophe is escaped with a backslash.
TEST(JsonValues, DisplayTextReadsAsTheWindowsShowIt) {
  EXPECT_EQ(display_text("Female"), "Female");
  EXPECT_EQ(display_text(5), "5");
  EXPECT_EQ(display_text(-5), "-5");
  EXPECT_EQ(display_text(std::uint64_t{18446744073709551615u}), "18446744073709551615");
  EXPECT_EQ(display_text(2.5), "2.5");
  EXPECT_EQ(display_text(nullptr), "None");
  EXPECT_EQ(display_text(true), "True");
  EXPECT_EQ(display_text(false), "False");
  EXPECT_EQ(display_text(json::parse(R"(["a", 1, null])")), "['a', 1, None]");
  EXPECT_EQ(display_text(json::parse(R"({"k": "it's"})")), R"({'k': 'it\'s'})");
}

}  // namespace
}  // namespace tallemor
