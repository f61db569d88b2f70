// The archive's addresses as a configuration value lists them, what the
// progress text may show of one, and the rule for moving to the next host.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive_hosts.h"
#include "archive_ranges.h"
#include "connection_retry.h"
#include "errors.h"
#include "zip_reader.h"

namespace tallemor {
namespace {

using ::testing::ElementsAreArray;

TEST(ArchiveAddresses, AreSplitAtAnyWhitespaceEachShareLinkRewritten) {
  struct Case {
    const char* what;
    const char* given;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"one", "https://a.example/g.zip", {"https://a.example/g.zip"}},
      {"a space", "https://a.example/g.zip https://b.example/g.zip", {"https://a.example/g.zip", "https://b.example/g.zip"}},
      {"a tab", "https://a.example/g.zip\thttps://b.example/g.zip", {"https://a.example/g.zip", "https://b.example/g.zip"}},
      {"several spaces around", "   https://a.example/g.zip     https://b.example/g.zip  ",
       {"https://a.example/g.zip", "https://b.example/g.zip"}},
      {"line breaks and tabs", "https://a.example/g.zip\n\t https://b.example/g.zip\r\nhttps://c.example/g.zip",
       {"https://a.example/g.zip", "https://b.example/g.zip", "https://c.example/g.zip"}},
      {"share links among them",
       "https://www.dropbox.com/s/abc/game.zip?st=tok&dl=0 https://mirror.example/game.zip\t"
       "https://www.dropbox.com/scl/fi/xyz/game.zip?rlkey=k&dl=0",
       {"https://dl.dropboxusercontent.com/s/abc/game.zip?dl=1", "https://mirror.example/game.zip",
        "https://dl.dropboxusercontent.com/scl/fi/xyz/game.zip?rlkey=k&dl=1"}},
      {"order kept", "https://b.example/g.zip https://a.example/g.zip", {"https://b.example/g.zip", "https://a.example/g.zip"}},
      {"empty", "", {}},
      {"only whitespace", " \t \n ", {}},
  };
  for (const auto& c : cases) EXPECT_THAT(archive_addresses(c.given), ElementsAreArray(c.expected)) << c.what;
}

TEST(HostLabel, ShowsSchemeAndHostOnly) {
  struct Case {
    const char* given;
    const char* expected;
  };
  const std::vector<Case> cases{
      {"https://dl.dropboxusercontent.com/s/abc/game.zip?rlkey=secret&dl=1", "https://dl.dropboxusercontent.com"},
      {"http://127.0.0.1:8080/game.zip", "http://127.0.0.1:8080"},
      {"HTTPS://Mirror.Example/g.zip#part", "https://mirror.example"},
      {"https://user:password@mirror.example/g.zip", "https://mirror.example"},
      {"https://mirror.example?token=secret", "https://mirror.example"},
      {"http://[::1]:9000/g.zip", "http://[::1]:9000"},
  };
  for (const auto& c : cases) EXPECT_EQ(host_label(c.given), c.expected) << c.given;
  EXPECT_EQ(mirror_skipped_text("https://b.example/g.zip?t=1"), "Mirror https://b.example serves another archive; skipped.");
  EXPECT_EQ(mirror_taken_text("https://b.example/g.zip?t=1"), "Going on from https://b.example...");
}

TEST(ArchiveHosts, MoveOnInOrderAndStayOnTheLast) {
  ArchiveHosts hosts({"https://a.example/g.zip", "https://b.example/g.zip"});
  EXPECT_EQ(hosts.current(), "https://a.example/g.zip");
  EXPECT_TRUE(hosts.move_on());
  EXPECT_EQ(hosts.current(), "https://b.example/g.zip");
  EXPECT_FALSE(hosts.move_on());
  EXPECT_EQ(hosts.current(), "https://b.example/g.zip");
}

TEST(ArchiveHosts, OnlyTheFirstArchiveToldCountsForTheOthers) {
  ArchiveHosts hosts({"https://a.example/g.zip", "https://b.example/g.zip"});
  EXPECT_FALSE(hosts.archive_fixed());
  EXPECT_TRUE(hosts.same_archive({100, "directory"}));
  EXPECT_TRUE(hosts.archive_fixed());
  EXPECT_TRUE(hosts.same_archive({100, "directory"}));
  EXPECT_FALSE(hosts.same_archive({101, "directory"}));
  EXPECT_FALSE(hosts.same_archive({100, "directorz"}));
  EXPECT_FALSE(hosts.same_archive({100, "director"}));
}

TEST(ArchiveHosts, OnlyAHostMovedToMustShowTheFirstHostsArchive) {
  ArchiveHosts hosts({"https://a.example/g.zip", "https://b.example/g.zip", "https://c.example/g.zip"});
  EXPECT_TRUE(hosts.move_on());
  EXPECT_FALSE(hosts.must_match_first()) << "nothing was fixed yet";
  EXPECT_TRUE(hosts.same_archive({100, "directory"}));
  EXPECT_FALSE(hosts.must_match_first()) << "the host that fixed it may publish anew";
  EXPECT_TRUE(hosts.move_on());
  EXPECT_TRUE(hosts.must_match_first());
}

TEST(ArchiveHosts, OnlyAHostsOwnFailuresMoveOn) {
  auto failed = [](auto failure) { return ArchiveHosts::host_failed(std::make_exception_ptr(failure)); };
  EXPECT_TRUE(failed(ConnectionFailure("lost")));
  EXPECT_TRUE(failed(ServerBusy("503", std::nullopt)));
  EXPECT_TRUE(failed(HostRefusedRanges("503 through the retries")));
  EXPECT_TRUE(failed(HttpStatusError(404, "", "HTTP Error 404: Not Found")));
  EXPECT_FALSE(failed(Cancelled()));
  EXPECT_FALSE(failed(RangesUnusable("the archive changed on the server")));
  EXPECT_FALSE(failed(ArchiveError("damaged")));
  EXPECT_FALSE(failed(std::runtime_error("disk")));
}

}  // namespace
}  // namespace tallemor
