// Which validator of an answer may go back in If-Range: a weak ETag never,
// a Last-Modified date only when it is old enough next to the answer's Date.
#include <gtest/gtest.h>

#include "range_headers.h"

namespace tallemor::http {
namespace {

TEST(BodyValidator, OnlyAStrongValidatorGoesInIfRange) {
  struct Case {
    const char* what;
    std::vector<Header> headers;
    const char* expected;  // "" for none
  };
  const char* modified = "Wed, 01 May 2024 10:00:00 GMT";
  const std::vector<Case> cases{
      {"strong ETag", {{"ETag", "\"a\""}, {"Last-Modified", modified}}, "\"a\""},
      {"weak ETag alone", {{"ETag", "W/\"a\""}}, ""},
      {"weak ETag, an old date", {{"ETag", "W/\"a\""}, {"Last-Modified", modified}, {"Date", "Wed, 01 May 2024 10:01:00 GMT"}},
       "Wed, 01 May 2024 10:00:00 GMT"},
      {"date a minute old", {{"Last-Modified", modified}, {"Date", "Wed, 01 May 2024 10:01:00 GMT"}}, modified},
      {"date a day old", {{"Last-Modified", modified}, {"Date", "Thu, 02 May 2024 10:00:00 GMT"}}, modified},
      {"date of this second", {{"Last-Modified", modified}, {"Date", modified}}, ""},
      {"date 59 s old", {{"Last-Modified", modified}, {"Date", "Wed, 01 May 2024 10:00:59 GMT"}}, ""},
      {"date after the answer's", {{"Last-Modified", modified}, {"Date", "Wed, 01 May 2024 09:00:00 GMT"}}, ""},
      {"date without a Date", {{"Last-Modified", modified}}, ""},
      {"unreadable date", {{"Last-Modified", "yesterday"}, {"Date", "Thu, 02 May 2024 10:00:00 GMT"}}, ""},
      {"nothing", {}, ""},
  };
  for (const auto& c : cases) {
    const auto validator = body_validator(c.headers);
    EXPECT_EQ(validator ? validator->text : "", c.expected) << c.what;
  }
}

TEST(BodyVersion, KeepsBothValidatorsAsGiven) {
  const BodyVersion version = body_version({{"etag", " W/\"a\" "}, {"Last-Modified", "Wed, 01 May 2024 10:00:00 GMT"}});
  EXPECT_EQ(version, (BodyVersion{"W/\"a\"", "Wed, 01 May 2024 10:00:00 GMT"}));
  EXPECT_NE(version, (BodyVersion{"W/\"a\"", ""}));
  EXPECT_TRUE(body_version({{"Content-Length", "3"}}).empty());
}

// A tag given weak within the second its file changed, and strong after, names one version.
TEST(BodyVersion, SameVersionComparesETagsWeakly) {
  const std::string date = "Wed, 01 May 2024 10:00:00 GMT";
  EXPECT_TRUE(same_version({"W/\"a\"", date}, {"\"a\"", date}));
  EXPECT_TRUE(same_version({"\"a\"", date}, {"W/\"a\"", date}));
  EXPECT_TRUE(same_version({"", date}, {"", date}));
  EXPECT_FALSE(same_version({"W/\"a\"", date}, {"W/\"b\"", date}));
  EXPECT_FALSE(same_version({"W/\"a\"", date}, {"W/\"a\"", "Wed, 01 May 2024 10:00:01 GMT"}));
  EXPECT_FALSE(same_version({"W/\"a\"", date}, {"", date}));
  EXPECT_FALSE(same_version({"", date}, {"\"a\"", date}));
}

}  // namespace
}  // namespace tallemor::http
