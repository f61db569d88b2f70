/*
 * Checks that a release manifest comes back unchanged from its JSON text, that malformed text is
 * refused with a fitting reason, and that UTC times are read strictly. One sample manifest feeds
 * the manifest tests: it is written, parsed again and compared, or its JSON is altered to spoil
 * one thing at a time. Parsing a manifest reports a fault by throwing ManifestError, whereas
 * parsing a time returns an empty optional. The expiry joins the two, as it is held as a time and
 * written in the same timestamp form.
 */
#include "release_manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "encoded_text.h"

namespace tallemor {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

// Sizes and hashes belong to real contents ("", "hello" and "abc"), so each entry is consistent in
// itself, the empty file included.
ReleaseManifest sample_manifest() {
  ReleaseManifest manifest;
  // \xC3\xA9 is é in UTF-8. A hexadecimal escape runs on for as long as hexadecimal digits follow,
  // so a letter from a to f directly after it would be swallowed; the t here is not one.
  manifest.version = "1.4.2 \xC3\xA9t\xC3\xA9";
  manifest.sequence = 42;
  // The parser's optional is stored as it is, so a mistyped time would silently leave the sample
  // without an expiry. The check of "expires" in the JSON text would then fail.
  manifest.expires = parse_utc_timestamp("2027-01-31T12:00:00Z");
  // Out of order on purpose: the text is sorted by name.
  manifest.files = {{"z\xC3\xA9/last.bin", 0, blake2b_256("")},
                    {"bin/game.exe", 5, blake2b_256("hello")},
                    {"a.txt", 3, blake2b_256("abc")}};
  return manifest;
}

TEST(ReleaseManifest, SerialisesSortedAndReadsBackTheSame) {
  const ReleaseManifest manifest = sample_manifest();
  const std::string text = serialise_release_manifest(manifest);
  const ReleaseManifest read = parse_release_manifest(text);
  EXPECT_EQ(read.version, manifest.version);
  EXPECT_EQ(read.sequence, manifest.sequence);
  EXPECT_EQ(read.expires, manifest.expires);
  // Fatal, because the lines below index three entries and must not run on a shorter list.
  ASSERT_EQ(read.files.size(), 3u);
  EXPECT_EQ(read.files[0].name, "a.txt");
  EXPECT_EQ(read.files[1].name, "bin/game.exe");
  EXPECT_EQ(read.files[2].name, "z\xC3\xA9/last.bin");
  // `manifest` keeps its unsorted order while `read` is sorted, so entries are matched by name and
  // not by position.
  for (const auto& entry : manifest.files) {
    const ManifestEntry* found = read.find(entry.name);
    ASSERT_NE(found, nullptr) << entry.name;
    EXPECT_EQ(*found, entry);
  }
  EXPECT_EQ(read.find("missing"), nullptr);

  // The same manifest in any order gives the same bytes.
  ReleaseManifest reordered = manifest;
  // The sample runs z, bin, a, so reversing it gives a list already in name order. Sorted and
  // unsorted input must produce the same text.
  std::reverse(reordered.files.begin(), reordered.files.end());
  EXPECT_EQ(serialise_release_manifest(reordered), text);
  EXPECT_EQ(serialise_release_manifest(read), text);

  const json document = json::parse(text);
  EXPECT_EQ(document["hash"], "blake2b-256");
  EXPECT_EQ(document["expires"], "2027-01-31T12:00:00Z");
  // Index 1 is "bin/game.exe" after sorting; in this sample it was also the middle entry before.
  EXPECT_EQ(document["files"][1]["blake2b-256"], to_hex(blake2b_256("hello")));
}

TEST(ReleaseManifest, ExpiryIsOptional) {
  ReleaseManifest manifest = sample_manifest();
  manifest.expires.reset();
  const std::string text = serialise_release_manifest(manifest);
  // A missing expiry leaves the key out altogether; a null value under "expires" would fail here.
  EXPECT_FALSE(json::parse(text).contains("expires"));
  EXPECT_FALSE(parse_release_manifest(text).expires.has_value());
}

TEST(ReleaseManifest, RefusesMalformedManifestsWithTheReason) {
  const json valid = json::parse(serialise_release_manifest(sample_manifest()));
  // Each edit works on a fresh copy of `valid`, so a row carries its own fault and none from the
  // rows before. A json object can't hold two equal keys, which is why the rows with a repeated
  // key are written as raw text.
  auto edited = [&](const std::function<void(json&)>& edit) {
    json copy = valid;
    edit(copy);
    return copy.dump();
  };
  // A well-formed hash of 64 digits to spoil: substr(2) leaves 62, adding "00" makes 66, and "G"
  // before the last 63 keeps the length but brings in a character that is not hexadecimal.
  const std::string hash = to_hex(blake2b_256("x"));
  struct Case {
    std::string text;
    std::string reason;
  };
  // Messages count file entries from 1, so a fault in files[1] is reported as entry 2. The entries
  // are in name order, with "a.txt" at index 0, so giving index 1 that name makes a duplicate.
  const std::vector<Case> cases{
      {"", "not valid JSON"},
      {"{\"format\": 1", "not valid JSON"},
      {"[1, 2]", "not a JSON object"},
      {edited([](json& m) { m["format"] = 2; }), "format 2"},
      {edited([](json& m) { m["format"] = "1"; }), "format \"1\""},
      {edited([](json& m) { m.erase("format"); }), "no \"format\""},
      {edited([](json& m) { m.erase("version"); }), "no \"version\""},
      {edited([](json& m) { m["version"] = ""; }), "empty version"},
      {edited([](json& m) { m["version"] = "1\n2"; }), "more than one line"},
      {edited([](json& m) { m["version"] = 3; }), "\"version\" that is not text"},
      {edited([](json& m) { m.erase("sequence"); }), "no \"sequence\""},
      {edited([](json& m) { m["sequence"] = -1; }), "negative \"sequence\""},
      {edited([](json& m) { m["sequence"] = 1.5; }), "not a whole number"},
      {edited([](json& m) { m["sequence"] = "5"; }), "not a whole number"},
      {edited([](json& m) { m["expires"] = "2027-01-31"; }), "not of the form"},
      {edited([](json& m) { m["expires"] = "2027-02-30T12:00:00Z"; }), "not of the form"},
      {edited([](json& m) { m["expires"] = "2027-01-31T12:00:00+01:00"; }), "not of the form"},
      {edited([](json& m) { m["hash"] = "sha256"; }), "hash \"sha256\""},
      {edited([](json& m) { m.erase("hash"); }), "no \"hash\""},
      {edited([](json& m) { m["signer"] = "someone"; }), "unknown field \"signer\""},
      {edited([](json& m) { m.erase("files"); }), "no \"files\""},
      {edited([](json& m) { m["files"] = json::object(); }), "not a list"},
      {edited([](json& m) { m["files"][0] = "a.txt"; }), "file entry 1 that is not an object"},
      {edited([](json& m) { m["files"][1].erase("name"); }), "file entry 2 has no \"name\""},
      {edited([](json& m) { m["files"][1]["name"] = ""; }), "empty name"},
      {edited([](json& m) { m["files"][1]["name"] = "bin\\game.exe"; }), "backslash"},
      {edited([](json& m) { m["files"][1]["name"] = "bin/"; }), "folder 'bin/'"},
      {edited([](json& m) { m["files"][1]["name"] = ".launcher_manifest.json"; }), "lists itself"},
      {edited([](json& m) { m["files"][1]["name"] = "a.txt"; }), "lists 'a.txt' twice"},
      {edited([](json& m) { m["files"][1].erase("size"); }), "'bin/game.exe' has no \"size\""},
      {edited([](json& m) { m["files"][1]["size"] = -5; }), "negative \"size\""},
      {edited([](json& m) { m["files"][1]["mode"] = 493; }), "unknown field \"mode\""},
      {edited([](json& m) { m["files"][1].erase("blake2b-256"); }), "no \"blake2b-256\""},
      {edited([&](json& m) { m["files"][1]["blake2b-256"] = hash.substr(2); }), "64 lowercase hexadecimal"},
      {edited([&](json& m) { m["files"][1]["blake2b-256"] = hash + "00"; }), "64 lowercase hexadecimal"},
      {edited([&](json& m) { m["files"][1]["blake2b-256"] = "G" + hash.substr(1); }), "64 lowercase hexadecimal"},
      {edited([&](json& m) {
         std::string upper = hash;
         // std::toupper is undefined for negative values other than EOF, and plain char may be
         // signed, hence the cast to unsigned char. The result is the same hash in capitals,
         // refused so that a hash has a single spelling.
         for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         m["files"][1]["blake2b-256"] = upper;
       }),
       "64 lowercase hexadecimal"},
      // Two readers could take either of two equal keys.
      {"{\"format\": 1, \"format\": 1, \"version\": \"1\", \"sequence\": 1, \"hash\": \"blake2b-256\", \"files\": []}",
       "\"format\" twice"},
      {"{\"format\": 1, \"version\": \"1\", \"sequence\": 1, \"hash\": \"blake2b-256\", \"files\": [{\"name\": \"a\", "
       "\"name\": \"b\", \"size\": 0, \"blake2b-256\": \"" + hash + "\"}]}",
       "\"name\" twice"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    try {
      parse_release_manifest(text);
      ADD_FAILURE() << "accepted";
    } catch (const ManifestError& error) {
      // The reason is checked as well as the throw, so a row refused for some other fault than the
      // one it was given does not pass.
      EXPECT_THAT(error.what(), HasSubstr(reason));
    }
  }
}

TEST(UtcTimestamp, ReadsOnlyRealUtcTimesAndWritesThemBack) {
  // 2028 is a leap year, so its 29 February is real; the refused list below has the same day in
  // 2027, which is not.
  for (const char* text : {"2027-01-31T12:00:00Z", "2028-02-29T23:59:59Z", "1970-01-01T00:00:00Z", "2100-12-31T00:00:01Z"}) {
    const auto when = parse_utc_timestamp(text);
    // Fatal, since the next line dereferences the result.
    ASSERT_TRUE(when.has_value()) << text;
    EXPECT_EQ(format_utc_timestamp(*when), text);
  }
  // One day and one second is 86400 + 1 = 86401 seconds. Writing a time back could hide an error
  // made the same way in both directions; this difference would not.
  EXPECT_EQ(*parse_utc_timestamp("1970-01-02T00:00:01Z") - *parse_utc_timestamp("1970-01-01T00:00:00Z"),
            std::chrono::seconds(86401));
  // The first four have the right shape but name no real date or time: 29 February 2027, month 13,
  // hour 24 and minute 60. The others break the form: a space for the T, no Z, a two-digit year, a
  // fraction of a second and a letter in the month.
  for (const char* text : {"2027-02-29T00:00:00Z", "2027-13-01T00:00:00Z", "2027-01-01T24:00:00Z",
                           "2027-01-01T00:60:00Z", "2027-01-01 00:00:00Z", "2027-01-01T00:00:00", "27-01-01T00:00:00Z",
                           "2027-01-01T00:00:00.5Z", "2027-0a-01T00:00:00Z"}) {
    EXPECT_FALSE(parse_utc_timestamp(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace tallemor
