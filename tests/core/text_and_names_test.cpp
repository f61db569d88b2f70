/*
 * Pins the exact results of name cleaning and of the text helpers, mostly by comparing a call with
 * a literal byte string.
 */
#include "clean_name.h"
#include "text.h"

#include <gtest/gtest.h>

namespace tallemor {
namespace {

// One pair of brackets comes off at most, so "((eve))" gives "(eve)", and a lone "(" stays because
// nothing closes it.
TEST(CleanName, CleansAsEmailsAndNamesAreCleanedEverywhere) {
  struct Case {
    const char* raw;
    const char* cleaned;
  } cases[] = {
      {"  alice@example.com  ", "alice@example.com"},
      {"(bob@example.com)", "bob@example.com"},
      {" ( 'carol' ) ", "carol"},
      {"\"dave\",", "dave"},
      {"((eve))", "(eve)"},
      {"(", "("},
      {"()", ""},
      {"   ", ""},
      {"", ""},
      {"'a, b'", "a, b"},
      {"\xC2\xA0name\xE3\x80\x80", "name"},  // Unicode spaces are white space too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_name(c.raw), c.cleaned) << "raw: [" << c.raw << "]";
  }
}

TEST(Text, TrimKeepsInnerSpaceAndNonSpaceUnicode) {
  EXPECT_EQ(trim_whitespace(" \t a b \r\n"), "a b");
  EXPECT_EQ(trim_whitespace("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(rtrim_whitespace("x\n\n  "), "x");
}

TEST(Text, LossyDecodingReplacesOnlyBadBytes) {
  EXPECT_TRUE(is_valid_utf8("plain \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("bad \xFF"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // encoded surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xFF escape.
  EXPECT_EQ(to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_valid_utf8("cut \xE2\x82"), "cut \xEF\xBF\xBD");
}

}  // namespace
}  // namespace tallemor
