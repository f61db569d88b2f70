// Without a version text, the archive marker names the archive the transfer
// actually brought, not the one the first answer described: a cache serving
// an old archive under a new description must not leave the installation
// "up to date" with the old files for good.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive_ranges.h"
#include "archive_server.h"
#include "defaults.h"
#include "remote_access.h"
#include "temp_dir.h"
#include "update_check.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveServer;
using testing::PublishedArchive;
using testing::RangeAnswer;

std::string build_archive(const std::string& build) {
  testing::TempDir scratch;
  testing::write_zip(scratch / "game.zip", {{"readme.txt", "build " + build + "\n"}, {"data/a.bin", build + build}});
  return testing::read_file(scratch / "game.zip");
}

PublishedArchive published(const std::string& build, const std::string& hour) {
  return {build_archive(build), "\"" + build + "\"", "Wed, 01 May 2024 " + hour + ":00:00 GMT"};
}

// What the marker holds for an archive the server described in a GET answer
// alone: its ETag and size.
std::string applied_signature(const PublishedArchive& archive) {
  return "etag=" + archive.etag + "|size=" + std::to_string(archive.bytes.size());
}

// What the marker holds for an archive described by a HEAD answer.
std::string head_signature(const PublishedArchive& archive) {
  return "etag=" + archive.etag + "|modified=" + archive.modified + "|size=" + std::to_string(archive.bytes.size());
}

struct PathCase {
  const char* name;
  RangeAnswer answer;
  int whole_gets;  // of the first update, which shows the path it took
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class ArchiveMarker : public ::testing::TestWithParam<PathCase> {
 protected:
  fs::path launcher() const { return dir_ / "launcher"; }
  fs::path install() const { return dir_ / "install"; }
  std::string marker() const { return testing::read_file(launcher() / UPDATER_ARCHIVE_MARKER); }

  ArchiveMarker() {
    fs::create_directories(launcher());
    fs::create_directories(install());
    testing::write_file(launcher() / "launcher.properties", "gameDirectory=" + testing::properties_value(install()) +
                                                                "\ngameArchiveUrl=" + server_.url("/game.zip") + "\n");
    server_.set_answer(GetParam().answer);
  }

  testing::TempDir dir_;
  ArchiveServer server_;
};

// A stale edge: its HEAD describes the new archive B, its GETs send the old A.
TEST_P(ArchiveMarker, NamesTheArchiveReceivedSoAMendedServerUpdatesAgain) {
  const PublishedArchive a = published("A", "10");
  const PublishedArchive b = published("B", "11");
  server_.publish("", a);
  server_.describe_in_head(b);

  auto result = check_and_apply_update(launcher());

  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(testing::read_file(install() / "readme.txt"), "build A\n");
  EXPECT_EQ(marker(), applied_signature(a));
  EXPECT_EQ(server_.whole_gets(), GetParam().whole_gets);

  server_.describe_in_head(std::nullopt);
  server_.publish("", b);
  result = check_and_apply_update(launcher());

  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "Updated to latest Dropbox build.");
  EXPECT_EQ(testing::read_file(install() / "readme.txt"), "build B\n");
  EXPECT_EQ(testing::read_file(install() / "data" / "a.bin"), "BB");
  // The same archive as the HEAD described: its own text is kept, which the next check matches.
  EXPECT_EQ(marker(), head_signature(b));
  result = check_and_apply_update(launcher());
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "") << "not found up to date";
}

INSTANTIATE_TEST_SUITE_P(Paths, ArchiveMarker,
                         ::testing::Values(PathCase{"InPlace", RangeAnswer::Honours, 0},
                                           PathCase{"Whole", RangeAnswer::IgnoresRanges, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstalledArchiveSignature, KeepsTheFirstAnswersTextOnlyForTheSameArchive) {
  struct Case {
    const char* what;
    const char* announced;
    ArchiveIdentity applied;
    const char* expected;
  };
  const std::string head = "etag=\"a\"|modified=Wed, 01 May 2024 10:00:00 GMT|size=10";
  const std::vector<Case> cases{
      {"same ETag and size", head.c_str(), {"\"a\"", true, 10}, head.c_str()},
      {"other ETag", head.c_str(), {"\"b\"", true, 10}, "etag=\"b\"|size=10"},
      // A HEAD answered with a length of 0: the validator decides.
      {"same ETag, the first answer's size wrong", "etag=\"a\"|size=0", {"\"a\"", true, 10},
       "etag=\"a\"|size=0"},
      {"no validator in common, other size", "size=10", {"\"a\"", true, 11}, "etag=\"a\"|size=11"},
      {"no validator in common, same size", "size=10", {"\"a\"", true, 10}, "size=10"},
      {"same date, no ETag received", head.c_str(), {"Wed, 01 May 2024 10:00:00 GMT", false, 10}, head.c_str()},
      {"other date, no ETag received", head.c_str(), {"Thu, 02 May 2024 10:00:00 GMT", false, 10},
       "modified=Thu, 02 May 2024 10:00:00 GMT|size=10"},
      {"dates differ but ETags match", "etag=\"a\"|modified=Mon, 01 Jan 2024 00:00:00 GMT", {"\"a\"", true, 10},
       "etag=\"a\"|modified=Mon, 01 Jan 2024 00:00:00 GMT"},
      {"weak ETag of the same file", "etag=W/\"a\"|size=10", {"\"a\"", true, 10}, "etag=W/\"a\"|size=10"},
      {"bar inside the ETag", "etag=\"a|b\"|size=10", {"\"a|b\"", true, 10}, "etag=\"a|b\"|size=10"},
      {"nothing received to compare", "etag=\"a\"|size=10", {"", false, 0}, "etag=\"a\"|size=10"},
      {"bytes that are not UTF-8, as written", "etag=\"v\xEF\xBF\xBD\"", {"\"v\xC3\"", true, 0},
       "etag=\"v\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(installed_archive_signature(c.announced, c.applied), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tallemor
