/*
 * Fixes the exact bytes serialize_payload produces, then parses its output with the JSON library
 * to confirm that the values survive the escaping.
 */
#include "account_client.h"

#include <gtest/gtest.h>

namespace tallemor {
namespace {

TEST(Payload, SerialisesInOrderWithFixedSeparatorsAndAsciiEscapes) {
  struct Case {
    Payload payload;
    const char* expected;
  } cases[] = {
      {{}, "{}"},
      {{{"email", "a@b.c"}, {"password", "pw"}}, R"({"email": "a@b.c", "password": "pw"})"},
      {{{"password", "pw"}, {"email", "a@b.c"}}, R"({"password": "pw", "email": "a@b.c"})"},
      {{{"email", "x"}, {"password", "y"}, {"character_id", std::int64_t{42}}},
       R"({"email": "x", "password": "y", "character_id": 42})"},
      {{{"character_id", std::int64_t{-9007199254740993}}}, R"({"character_id": -9007199254740993})"},
      {{{"name", "J\xC3\xB6rg \xE5\xA4\xAA\xE9\x83\x8E"}}, R"({"name": "J\u00f6rg \u592a\u90ce"})"},
      {{{"name", "\xF0\x9F\x98\x80!"}}, R"({"name": "\ud83d\ude00!"})"},
      {{{"name", "\xF4\x8F\xBF\xBF"}}, R"({"name": "\udbff\udfff"})"},
      {{{"p", "q\"b\\s/\n\r\t\b\f"}}, R"({"p": "q\"b\\s/\n\r\t\b\f"})"},
      {{{"p", std::string("\x01\x1f\x7f~\0z", 6)}}, R"({"p": "\u0001\u001f\u007f~\u0000z"})"},
      {{{"p", "bad \xFF byte"}}, R"({"p": "bad \ufffd byte"})"},
      {{{"\xC3\xA9", "k"}}, R"({"\u00e9": "k"})"},
  };
  // The row with a zero byte gives its length, 6, since a plain literal would end there.
  for (const auto& c : cases) {
    EXPECT_EQ(serialize_payload(c.payload), c.expected);
  }
}

TEST(Payload, ReadsBackAsTheSameValues) {
  const Payload payload{{"name", "Zo\xC3\xAB \xF0\x9F\x90\x89"}, {"n", std::int64_t{7}}};
  const auto parsed = nlohmann::json::parse(serialize_payload(payload));
  EXPECT_EQ(parsed["name"], "Zo\xC3\xAB \xF0\x9F\x90\x89");
  EXPECT_EQ(parsed["n"], 7);
}

}  // namespace
}  // namespace tallemor
