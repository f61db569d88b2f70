// The archive marker's signatures of one archive from several mirrors: kept
// only while the archive installed stays the one they named.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive_marker.h"

namespace tallemor {
namespace {

using ::testing::ElementsAre;

TEST(ArchiveMarkerText, ReadsWhatItWritesAndAMarkerOfOneLine) {
  // A text of one line gives one signature and an empty directory, and text() then adds neither an
  // also= nor a directory= line, so the short form survives a round trip unchanged.
  const ArchiveMarker old = ArchiveMarker::parse("etag=\"a\"|size=10");
  EXPECT_THAT(old.signatures, ElementsAre("etag=\"a\"|size=10"));
  EXPECT_EQ(old.directory, "");
  EXPECT_EQ(old.text(), "etag=\"a\"|size=10");

  const ArchiveMarker marker{{"etag=\"b\"|size=10", "etag=\"a\"|size=10"}, "10:0badf00d"};
  EXPECT_EQ(marker.text(), "etag=\"b\"|size=10\nalso=etag=\"a\"|size=10\ndirectory=10:0badf00d");
  // The added line ending must not become part of the last value: directory still has to read back
  // as 10:0badf00d.
  const ArchiveMarker read = ArchiveMarker::parse(marker.text() + "\r\n");
  EXPECT_EQ(read.signatures, marker.signatures);
  EXPECT_EQ(read.directory, marker.directory);
  EXPECT_TRUE(read.names("etag=\"a\"|size=10"));
  EXPECT_FALSE(read.names("etag=\"c\"|size=10"));
  // An empty signature matches neither a filled marker nor one parsed from empty text, so having
  // no signature can't pass for a match.
  EXPECT_FALSE(read.names(""));
  EXPECT_FALSE(ArchiveMarker::parse("").names(""));
}

TEST(ArchiveMarkerAfter, KeepsOtherMirrorsSignaturesOnlyForTheSameArchive) {
  const ArchiveMarker before{{"etag=\"a\"|size=10"}, "10:0badf00d"};
  struct Case {
    const char* what;
    const char* directory;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"the same archive", "10:0badf00d", {"etag=\"b\"|size=10", "etag=\"a\"|size=10"}},
      {"another archive", "10:00000001", {"etag=\"b\"|size=10"}},
      {"downloaded whole: unknown", "", {"etag=\"b\"|size=10"}},
  };
  for (const auto& c : cases) {
    // Signature b is put in front, and a stays behind it only when the directory equals the
    // 10:0badf00d of before. With 10:00000001 or an empty directory b stands alone, and the
    // directory passed in is taken over even when empty.
    const ArchiveMarker after = marker_after(before, "etag=\"b\"|size=10", c.directory);
    EXPECT_EQ(after.signatures, c.expected) << c.what;
    EXPECT_EQ(after.directory, c.directory) << c.what;
  }
  // The same signature once, the newest first.
  const ArchiveMarker again = marker_after({{"etag=\"b\"|size=10", "etag=\"a\"|size=10"}, "10:0badf00d"},
                                           "etag=\"a\"|size=10", "10:0badf00d");
  EXPECT_THAT(again.signatures, ElementsAre("etag=\"a\"|size=10", "etag=\"b\"|size=10"));
}

}  // namespace
}  // namespace tallemor
