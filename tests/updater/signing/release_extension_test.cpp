// The release extension: its text as a launcher reads it (unknown keys
// ignored, never a key twice), the rule for a channel's name, which release
// an installation following a channel takes, and the member as the release
// checks find it in an archive (listed, hashed, bounded).
#include "release_extension.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "release_archive.h"
#include "release_channel.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

using ::testing::HasSubstr;
using testing::ZipEntry;

// An empty `refusal` selects the reading branch, where a null `channel` means the text named none.
// In a refused row `channel` is not compared, so its null says nothing there.
struct ExtensionCase {
  std::string text;
  std::optional<std::string> channel;  // read, when `refusal` is empty
  std::string refusal;                 // a part of the reason; "": read
};

TEST(ReleaseExtensionText, ReadsTheKnownFieldsIgnoresOthersAndRefusesWhatMeansTwoThings) {
  // Two rows fix how far the check for repeated keys reaches. "x" twice inside the ignored
  // "chunks" is refused, so the check also covers data the launcher does not use. "channel" once
  // inside "later" and once outside is read as "test", because the two keys belong to different
  // objects.
  const std::vector<ExtensionCase> cases{
      {R"({"format": 1, "channel": "test"})", "test", ""},
      {R"({"format": 1})", std::nullopt, ""},
      {R"({"channel": "live-2.eu_west", "format": 1})", "live-2.eu_west", ""},
      // Data for a newer launcher: ignored, whatever its shape.
      {R"({"format": 1, "channel": "test", "chunks": {"a.pak": [[0, 65536, "ab"]], "b": {"c": null}}, "z": 7})",
       "test", ""},
      {R"({"format": 1, "channel": "test", "chunks": {"x": 1, "x": 2}})", std::nullopt, "\"x\" twice"},
      {R"({"format": 1, "channel": "test", "channel": "live"})", std::nullopt, "\"channel\" twice"},
      // An ignored object or array before a known key: that key is still the
      // outer object's, once only, and not the ignored object's.
      {R"({"format": 1, "channel": "live", "later": {"a": 1}, "channel": "test"})", std::nullopt, "\"channel\" twice"},
      {R"({"channel": "live", "later": [{"b": {}}], "format": 1, "channel": "test"})", std::nullopt,
       "\"channel\" twice"},
      {R"({"format": 1, "later": {"channel": "live", "format": 2}, "channel": "test"})", "test", ""},
      {R"({"channel": "test"})", std::nullopt, "has no \"format\""},
      {R"({"format": 2, "channel": "test"})", std::nullopt, "has format 2, which this launcher does not know"},
      {R"({"format": "1"})", std::nullopt, "has format \"1\""},
      {R"({"format": 1, "channel": 5})", std::nullopt, "\"channel\" that is not text"},
      {R"({"format": 1, "channel": ""})", std::nullopt, "is not empty"},
      {R"({"format": 1, "channel": "te st"})", std::nullopt, "only letters, digits"},
      {R"({"format": 1, "channel": "test\n"})", std::nullopt, "only letters, digits"},
      {R"(["format", 1])", std::nullopt, "is not a JSON object"},
      {R"({"format": 1, "channel": "test")", std::nullopt, "is not valid JSON"},
      {"", std::nullopt, "is not valid JSON"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.text);
    if (item.refusal.empty()) {
      const ReleaseExtension read = parse_release_extension(item.text);
      EXPECT_EQ(read.format, 1);
      EXPECT_EQ(read.channel, item.channel);
    } else {
      // Only ReleaseExtensionError counts as a refusal; an exception of another type would leave
      // the loop and fail the test. ADD_FAILURE records a text wrongly read and lets the remaining
      // rows run.
      try {
        (void)parse_release_extension(item.text);
        ADD_FAILURE() << "read";
      } catch (const ReleaseExtensionError& error) {
        // Asked of each refused row, invalid JSON included, so a reason is never given without
        // naming the member it is about.
        EXPECT_THAT(error.what(), HasSubstr("The release extension ('.launcher_release.json') "));
        EXPECT_THAT(error.what(), HasSubstr(item.refusal));
      }
    }
  }
}

// Tables of a way of cutting a later publisher uses: the release is taken,
// its tables are not (the members travel whole); other faults still refuse.
TEST(ReleaseExtensionText, TablesCutAnUnknownWayAreLeftOutAndOtherFaultsRefused) {
  // The same row goes into each text below, so those texts differ only in the algorithm and the
  // average.
  const std::string row = R"([0, 300000, "0000000000000000000000000000000000000000000000000000000000000000", 0])";
  // `algorithm` is put between quotes here, while `average` goes in bare. A caller can therefore
  // pass a JSON number, or a value of another type by bringing its own quotes, as the last check
  // does.
  auto text = [&](const std::string& algorithm, const std::string& average) {
    return R"({"format": 1, "channel": "test", "chunked": {"parameters": {"algorithm": ")" + algorithm +
           R"(", "min": 262144, "average": )" + average + R"(, "max": 4194304}, "files": [{"name": "a.pak", "chunks": [)" +
           row + "]}]}}";
  };
  // Each text departs from the known way in one value only: first the algorithm, then the average.
  // Either alone must be enough to leave the tables out while the channel is still read.
  for (const auto& unknown : {text("gear-2", "1048576"), text("gear-1", "2097152")}) {
    SCOPED_TRACE(unknown);
    const ReleaseExtension read = parse_release_extension(unknown);
    EXPECT_EQ(read.channel, "test");
    EXPECT_FALSE(read.chunked.has_value());
  }
  // The counterpart of the loop: with both values known the same row is kept, so the tables were
  // missing above because of the parameters and not because the row was malformed.
  EXPECT_TRUE(parse_release_extension(text("gear-1", "1048576")).chunked.has_value());
  // The average is now the JSON string "x" and not an unfamiliar number. That is a fault in the
  // text, so it must throw and not pass as an unknown way of cutting.
  EXPECT_THROW(parse_release_extension(text("gear-1", "\"x\"")), ReleaseExtensionError);
}

TEST(ReleaseExtensionText, WrittenTextReadsBackTheSame) {
  for (const ReleaseExtension& extension : {ReleaseExtension{}, ReleaseExtension{.channel = "test", .chunked = {}}}) {
    const std::string text = serialise_release_extension(extension);
    EXPECT_EQ(parse_release_extension(text), extension);
    // An empty text would already have thrown in the parse above, so back() has a character to
    // read.
    EXPECT_EQ(text.back(), '\n');
  }
  // Reading back can't notice a change of layout, so this fixes the exact bytes: "format" first,
  // two spaces of indent, a final newline, and no "chunked" key when there are no tables.
  EXPECT_EQ(serialise_release_extension({.channel = "test", .chunked = {}}), "{\n  \"format\": 1,\n  \"channel\": \"test\"\n}\n");
}

TEST(ChannelNames, OneLineOfASmallAlphabetAndLength) {
  // An empty second value marks a usable name. The lengths 64 and 65 stand on either side of the
  // limit, and the accented letter is two UTF-8 bytes, both outside the permitted alphabet.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"test", ""},
      {"Live", ""},
      {"beta-2.eu_west", ""},
      {"7", ""},
      {std::string(64, 'a'), ""},
      {std::string(65, 'a'), "at most 64 characters"},
      {"", "is not empty"},
      {"-test", "starts with a letter or a digit"},
      {".hidden", "starts with a letter or a digit"},
      {"te st", "only letters, digits"},
      {"test\nlive", "only letters, digits"},
      {"caf\xc3\xa9", "only letters, digits"},
      {"a/b", "only letters, digits"},
      {"a'b", "only letters, digits"},
  };
  for (const auto& [name, problem] : cases) {
    SCOPED_TRACE(name);
    const auto found = channel_name_problem(name);
    // This line alone catches a good name that is refused: its expected part is empty, and
    // HasSubstr("") matches whatever reason was given. The `if` below keeps a missing reason from
    // being dereferenced.
    EXPECT_EQ(found.has_value(), !problem.empty());
    if (found) {
      EXPECT_THAT(*found, HasSubstr(problem));
    }
  }
}

TEST(ChannelNames, TheInstallationsPropertyIsReadByTheSameRule) {
  EXPECT_EQ(update_channel(std::nullopt), std::nullopt);
  EXPECT_EQ(update_channel(""), std::nullopt);
  EXPECT_EQ(update_channel("  "), std::nullopt);
  // Blanks around the value are dropped before the rule is applied, so " test " passes although a
  // space is not permitted in a name. The space inside "te st" stays and is refused.
  EXPECT_EQ(update_channel(" test "), "test");
  try {
    (void)update_channel("te st");
    ADD_FAILURE() << "read";
  } catch (const ReleaseRefused& refusal) {
    // The reason has to name the property and its file, since the fault lies in the installation's
    // own settings and not in the release.
    EXPECT_THAT(refusal.what(), HasSubstr("updateChannel in launcher.properties can't be used: "));
  }
}

TEST(ChannelRefusal, AnInstallationTakesOnlyTheChannelItFollows) {
  struct Case {
    std::optional<std::string> followed;
    std::optional<std::string> released;
    std::string refusal;  // exactly; "": taken
  };
  // The rule is not symmetric. An installation that follows nothing takes a release with or
  // without a channel, but one that follows 'test' refuses a release that names none. Names are
  // compared with their case, so 'Test' is not 'test'.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, ""},
      {std::nullopt, "test", ""},
      {"test", "test", ""},
      {"test", "live", "This release is for the 'live' channel; this installation follows 'test'."},
      {"live", "test", "This release is for the 'test' channel; this installation follows 'live'."},
      {"test", "Test", "This release is for the 'Test' channel; this installation follows 'test'."},
      {"test", std::nullopt, "This release names no channel; this installation follows 'test'."},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.followed.value_or("(any)") + " / " + item.released.value_or("(none)"));
    // A null result, meaning the release is taken, becomes "" to match the table. The comparison
    // is of the whole sentence, not a part of it.
    EXPECT_EQ(channel_refusal(item.followed, item.released).value_or(""), item.refusal);
  }
}

// The member in an archive, with a manifest listing `listed` (nothing: not listed).
class ExtensionMember : public ::testing::Test {
 protected:
  // Returns "" when the extension was read and otherwise the text of the refusal, so a test can
  // check both outcomes with one comparison. `extension` is written only on success and keeps its
  // old value after a refusal.
  std::string read(const std::vector<ZipEntry>& members, const std::optional<std::string>& listed,
                   ReleaseExtension* extension = nullptr) {
    ReleaseManifest manifest;
    manifest.version = "2.0";
    manifest.files.push_back({"a.txt", 1, blake2b_256("a")});
    // Size and hash come from `listed`, not from what `members` holds. A test can so make the
    // manifest and the archive disagree by passing different texts.
    if (listed) manifest.files.push_back({std::string(RELEASE_EXTENSION_MEMBER), listed->size(), blake2b_256(*listed)});
    // The extension was added last, but its leading dot sorts before "a.txt", so this moves it to
    // the front, into the name order a written manifest has.
    std::ranges::sort(manifest.files, {}, &ManifestEntry::name);
    const auto file = dir_ / "release.zip";
    // Tests call read() several times on the same path. Removing a file that does not exist is no
    // error, so the first call passes here too.
    std::filesystem::remove(file);
    testing::write_zip(file, members);
    try {
      // The ZipReader is a temporary that ends with this statement, before a later call removes
      // and rewrites the archive.
      const ReleaseExtension read = read_release_extension(ZipReader(file), manifest);
      if (extension != nullptr) *extension = read;
      return "";
    } catch (const ReleaseRefused& refusal) {
      return refusal.what();
    }
  }
  // Inside this namespace `testing` means tallemor::testing, the project's helpers; GoogleTest's
  // own is written ::testing. Each test gets a fresh fixture and with it its own folder.
  testing::TempDir dir_;
};

TEST_F(ExtensionMember, IsTrustedOnlyAsListedAndReadWithinItsBound) {
  const std::string text = serialise_release_extension({.channel = "test", .chunked = {}});
  const ZipEntry member{std::string(RELEASE_EXTENSION_MEMBER), text};
  ReleaseExtension extension;
  EXPECT_EQ(read({{"a.txt", "a"}, member}, text, &extension), "");
  EXPECT_EQ(extension.channel, "test");

  // None: no channel.
  extension.channel = "stale";
  EXPECT_EQ(read({{"a.txt", "a"}}, std::nullopt, &extension), "");
  // The "stale" set beforehand must be gone: an archive without the member gives a default
  // extension, not an untouched one.
  EXPECT_EQ(extension, ReleaseExtension{});

  EXPECT_EQ(read({{"a.txt", "a"}, member}, std::nullopt),
            "'.launcher_release.json' is in the archive but not in the manifest.");
  const std::string other = serialise_release_extension({.channel = "live", .chunked = {}});
  // 'live' and 'test' are equally long, so the sizes agree and only the hash can tell the two
  // texts apart. Were the lengths to differ, the next check would meet the size refusal instead.
  ASSERT_EQ(other.size(), text.size());
  EXPECT_THAT(read({{"a.txt", "a"}, {member.name, other}}, text),
              HasSubstr("'.launcher_release.json' does not have the content the manifest lists"));
  EXPECT_THAT(read({{"a.txt", "a"}, {member.name, other + " "}}, text), HasSubstr("bytes where the manifest lists"));
  // Signed, yet no extension a launcher can read: refused, not taken for "no channel".
  const std::string unreadable = R"({"format": 1, "channel": 7})";
  // The manifest lists exactly this text, so size and hash agree and the refusal comes from
  // parsing. It must arrive as ReleaseRefused, the one type read() catches.
  EXPECT_THAT(read({{"a.txt", "a"}, {member.name, unreadable}}, unreadable), HasSubstr("that is not text"));

  // Too large is refused before it is inflated: a member of spaces compresses
  // to almost nothing.
  const std::string huge(MAX_RELEASE_EXTENSION_SIZE + 1, ' ');
  // One byte over the limit is the smallest size to refuse. The manifest lists the same text, so
  // no mismatch of size or hash can be the cause.
  EXPECT_EQ(read({{"a.txt", "a"}, {member.name, huge}}, huge),
            "The archive's release extension ('.launcher_release.json') has more than " +
                std::to_string(MAX_RELEASE_EXTENSION_SIZE) + " bytes, too many to be one.");
}

}  // namespace
}  // namespace tallemor
