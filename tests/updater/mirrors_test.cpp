// An archive published on several hosts: the update takes the first that
// answers and, when a host fails mid-way, goes on from the next one that
// serves the same archive, without starting over and without mixing two
// hosts' bytes inside one member.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "archive_hosts.h"
#include "archive_server.h"
#include "clean_extraction.h"
#include "local_http_server.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "text.h"
#include "timed_skip.h"
#include "tree_listing.h"
#include "update_check.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Each;
using ::testing::Not;
using ::testing::StartsWith;
using testing::ArchiveServer;
using testing::PublishedArchive;
using testing::RangeAnswer;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MEMBER_SIZE = 768 * KiB;
// The most the first request for an archive's end takes, and what requests cost beyond their bodies.
constexpr std::uint64_t TAIL_ALLOWANCE = 128 * KiB;
constexpr std::uint64_t SLACK = 64 * KiB;

// Three stored members, so each one's bytes are where the test expects them;
// `renamed` gives the last another name of the same length (an archive of
// the same size with another directory); `extra` adds a small member.
std::string make_archive(int build, bool renamed = false, bool extra = false) {
  testing::TempDir scratch;
  const auto b = static_cast<unsigned>(build);
  std::vector<testing::ZipEntry> entries{{"data/first.bin", testing::patterned_bytes(MEMBER_SIZE, 10 + b), true},
                                         {"data/second.bin", testing::patterned_bytes(MEMBER_SIZE, 20 + b), true},
                                         {renamed ? "data/thirx.bin" : "data/third.bin",
                                          testing::patterned_bytes(MEMBER_SIZE, 30 + b), true}};
  if (extra) entries.push_back({"extra.txt", "only on this mirror\n", false});
  testing::write_zip(scratch / "game.zip", entries);
  return testing::read_file(scratch / "game.zip");
}

const std::string& archive() {
  static const std::string made = make_archive(1);
  return made;
}

// Where a member's local header starts: its name follows the 30 bytes of the header's fixed part.
std::uint64_t member_start(const std::string& bytes, std::string_view name) {
  const auto at = bytes.find(name);
  if (at == std::string::npos || at < 30) throw std::logic_error("no such member");
  return at - 30;
}

std::uint64_t middle_of(std::string_view name) { return member_start(archive(), name) + MEMBER_SIZE / 2; }

// "bytes=N-M" asked from N on, or nothing for a range counted from the end.
std::optional<std::uint64_t> range_start(const std::string& range) {
  if (!range.starts_with("bytes=") || range.starts_with("bytes=-")) return std::nullopt;
  return std::stoull(range.substr(6));
}

// Each host names the archive its own way, as unrelated servers do.
PublishedArchive on_host(const std::string& bytes, int host) {
  return {bytes, "\"host-" + std::to_string(host) + "\"", "Wed, 01 May 2024 10:00:0" + std::to_string(host) + " GMT"};
}

// An empty installation whose archive address lists `hosts` servers.
class Mirrors : public ::testing::Test {
 protected:
  fs::path launcher() const { return dir_ / "launcher"; }
  fs::path install() const { return dir_ / "install"; }

  Mirrors() {
    fs::create_directories(launcher());
    fs::create_directories(install());
    progress_.on_text = [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      texts_.push_back(text);
    };
    progress_.skip = skip_.flag();
    seams_.pause_before_retry = [](std::chrono::seconds, const http::CancelFlag*) {};
  }

  ArchiveServer& host(std::size_t index) { return *hosts_.at(index); }

  // `count` servers of the archive, each naming it its own way.
  void start_hosts(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      hosts_.push_back(std::make_unique<ArchiveServer>());
      hosts_.back()->publish("build 1", on_host(archive(), static_cast<int>(i) + 1));
    }
  }

  // The properties: the archive's addresses separated by `separator`, the
  // version text from the first host unless `with_version` is false.
  void write_properties(const std::vector<std::string>& addresses, bool with_version = true,
                        const std::string& separator = " ") {
    std::string list;
    for (const auto& address : addresses) list += (list.empty() ? "" : separator) + address;
    std::string text = "gameDirectory=" + testing::properties_value(install()) + "\ngameArchiveUrl=" + list + "\n";
    if (with_version) text += "versionFileUrl=" + host(0).url("/version.txt") + "\n";
    testing::write_file(launcher() / "launcher.properties", text);
  }
  std::vector<std::string> addresses() const {
    std::vector<std::string> list;
    for (const auto& server : hosts_) list.push_back(server->url("/game.zip"));
    return list;
  }

  UpdateResult run() { return check_and_apply_update(launcher(), &progress_, seams_); }

  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

  std::uint64_t bytes_from_all() const {
    std::uint64_t sent = 0;
    for (const auto& server : hosts_) sent += server->bytes_sent();
    return sent;
  }

  void expect_installed() {
    EXPECT_EQ(testing::tree_listing(install()), testing::clean_extraction(archive()));
    EXPECT_FALSE(testing::has_leftover_temporary(install()));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  }

  static std::string going_on_from(const ArchiveServer& server) {
    return mirror_taken_text(server.url("/game.zip"));
  }

#ifdef _WIN32
  static constexpr const char* TEMPORARY_FOLDER_VARIABLE = "TMP";
#else
  static constexpr const char* TEMPORARY_FOLDER_VARIABLE = "TMPDIR";
#endif
  static std::string made(const fs::path& folder) {
    fs::create_directories(folder);
    return path_to_utf8(folder);
  }

  testing::TempDir dir_;
  // A private temporary folder, so a leftover temporary archive shows up.
  testing::ScopedEnv temporary_{TEMPORARY_FOLDER_VARIABLE, made(dir_ / "tmp")};
  std::vector<std::unique_ptr<ArchiveServer>> hosts_;
  UpdateProgress progress_;
  UpdateSeams seams_;
  testing::TimedSkip skip_;
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

// How many hosts publish the archive; every one before the last loses its
// connection for good in the middle of a member of its own.
struct FailingHostsCase {
  const char* name;
  std::vector<const char*> cut_members;  // the member each failing host drops inside, in host order
};

class MirrorsFailingMidway : public Mirrors, public ::testing::WithParamInterface<FailingHostsCase> {};

TEST_P(MirrorsFailingMidway, TheUpdateGoesOnFromTheNextHostWithEachMemberWhole) {
  const auto& cuts = GetParam().cut_members;
  start_hosts(cuts.size() + 1);
  for (std::size_t i = 0; i < cuts.size(); ++i) host(i).cut_at(middle_of(cuts[i]), 1000);
  write_properties(addresses());

  const auto result = run();

  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "Updated to build 1.");
  expect_installed();
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    EXPECT_EQ(host(i).cuts_left(), 1000 - 4) << "host " << i + 1 << " was not tried through its retries";
    EXPECT_THAT(texts(), Contains(going_on_from(host(i + 1))));
    // The member cut short on a host comes again whole from the next,
    // and nothing before it (written already) is asked again.
    const std::uint64_t cut_member = member_start(archive(), cuts[i]);
    bool whole_again = false;
    for (const auto& range : host(i + 1).ranges_asked()) {
      const auto start = range_start(range);
      if (!start) continue;
      EXPECT_GE(*start, cut_member) << range << ": a member written already was fetched again";
      whole_again = whole_again || *start == cut_member;
    }
    EXPECT_TRUE(whole_again) << cuts[i] << " did not come again from its start";
  }
  // The archive once, each host's end, and the halves of members cut short: nothing started over.
  EXPECT_LE(bytes_from_all(), archive().size() + (hosts_.size() * TAIL_ALLOWANCE) + cuts.size() * MEMBER_SIZE / 2 + SLACK);
}

INSTANTIATE_TEST_SUITE_P(Hosts, MirrorsFailingMidway,
                         ::testing::Values(FailingHostsCase{"TwoHosts", {"data/second.bin"}},
                                           FailingHostsCase{"ThreeHosts", {"data/first.bin", "data/third.bin"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A mirror whose archive differs from the first host's, by its size or by
// its directory alone, serves no member: it is skipped, named in the
// progress text by its scheme and host only.
struct OtherArchiveCase {
  const char* name;
  std::string (*other)();
};

class MirrorsServingAnotherArchive : public Mirrors, public ::testing::WithParamInterface<OtherArchiveCase> {};

TEST_P(MirrorsServingAnotherArchive, IsSkippedWithALineNamingItsHost) {
  start_hosts(3);
  host(0).cut_at(middle_of("data/second.bin"), 1000);
  const std::string other = GetParam().other();
  ASSERT_NE(other, archive());
  host(1).publish("build 1", on_host(other, 2));
  // A share link's token must not reach the progress text.
  auto list = addresses();
  list[1] += "?token=secret";
  write_properties(list);

  const auto result = run();

  ASSERT_TRUE(result.ok) << result.message;
  expect_installed();
  const std::string skipped = "Mirror " + host(1).url("") + " serves another archive; skipped.";
  EXPECT_THAT(texts(), Contains(skipped));
  EXPECT_THAT(texts(), Contains(going_on_from(host(2))));
  EXPECT_THAT(texts(), Each(Not(::testing::HasSubstr("secret"))));
  // Only its end and directory were asked of it.
  for (const auto& range : host(1).ranges_asked()) EXPECT_THAT(range, StartsWith("bytes=-")) << range;
  EXPECT_LE(host(1).bytes_sent(), TAIL_ALLOWANCE);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, MirrorsServingAnotherArchive,
    ::testing::Values(OtherArchiveCase{"OtherSize", [] { return make_archive(1, false, true); }},
                      OtherArchiveCase{"SameSizeOtherDirectory", [] { return make_archive(1, true); }},
                      // Its end can't be read: nothing shows it is the same archive.
                      OtherArchiveCase{"NotAnArchive", [] { return std::string(3 * MEMBER_SIZE, 'x'); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Mirrors, AllHostsFailingEndsAsOneHostFailingDoes) {
  start_hosts(1);
  host(0).cut_at(middle_of("data/second.bin"), 1000);
  write_properties(addresses());
  const auto alone = run();
  ASSERT_FALSE(alone.ok);

  // Three hosts, all losing their connection in the same member.
  hosts_.clear();
  start_hosts(3);
  for (std::size_t i = 0; i < 3; ++i) host(i).cut_at(middle_of("data/second.bin"), 1000);
  write_properties(addresses());
  fs::remove_all(install());
  fs::create_directories(install());
  const auto result = run();

  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.skipped);
  EXPECT_THAT(result.message, StartsWith("Update download/apply failed: "));
  EXPECT_EQ(result.message, alone.message);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(host(i).cuts_left(), 1000 - 4) << "host " << i + 1;
  EXPECT_FALSE(fs::exists(launcher() / ".launcher_remote_version.txt"));
}

// A server without ranges sends the whole archive; cut off for good, the
// next host goes on from its bytes only when both name the archive with the
// same strong ETag, else it sends it from the start.
struct WholeDownloadCase {
  const char* name;
  std::string etag;  // both hosts'; "" for each its own
  bool goes_on;
};

class MirrorsWholeDownload : public Mirrors, public ::testing::WithParamInterface<WholeDownloadCase> {};

TEST_P(MirrorsWholeDownload, MovesToTheNextHost) {
  start_hosts(2);
  for (std::size_t i = 0; i < 2; ++i) {
    PublishedArchive published = on_host(archive(), static_cast<int>(i) + 1);
    if (!GetParam().etag.empty()) {
      // The same body named alike on both: only a strong name may join them.
      published.etag = GetParam().etag;
      published.modified = "Wed, 01 May 2024 10:00:00 GMT";
    }
    host(i).publish("build 1", published);
  }
  host(0).set_answer(RangeAnswer::IgnoresRanges);
  const std::uint64_t cut = middle_of("data/second.bin");
  host(0).cut_at(cut, 1000);
  write_properties(addresses());

  const auto result = run();

  ASSERT_TRUE(result.ok) << result.message;
  expect_installed();
  EXPECT_THAT(texts(), Contains(going_on_from(host(1))));
  if (GetParam().goes_on) {
    EXPECT_EQ(host(1).whole_gets(), 0);
    EXPECT_LE(host(1).bytes_sent(), archive().size() - cut + SLACK);
  } else {
    EXPECT_GE(host(1).bytes_sent(), archive().size()) << "bytes of one host's body were followed by another's";
  }
}

INSTANTIATE_TEST_SUITE_P(Validators, MirrorsWholeDownload,
                         ::testing::Values(WholeDownloadCase{"SameStrongETag", "\"same\"", true},
                                           WholeDownloadCase{"SameWeakETag", "W/\"same\"", false},
                                           WholeDownloadCase{"OtherStrongETags", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A host the update moved to that passes the check of its directory, then
// changes its answers so the update downloads the whole archive from it, must
// still serve the first host's archive: another is skipped like a mirror
// with another directory.
TEST_F(Mirrors, AWholeDownloadFromTheNextHostMustBeTheFirstHostsArchive) {
  start_hosts(3);
  host(0).cut_at(middle_of("data/second.bin"), 1000);
  const std::string other = make_archive(2);
  host(1).publish_after_next_request(on_host(other, 9));
  write_properties(addresses());

  const auto result = run();

  ASSERT_TRUE(result.ok) << result.message;
  expect_installed();
  EXPECT_THAT(texts(), Contains(mirror_skipped_text(host(1).url("/game.zip"))));
  EXPECT_THAT(texts(), Contains(going_on_from(host(2))));
  EXPECT_GE(host(1).whole_gets(), 1) << "the second host's archive was not downloaded whole";
}

TEST_F(Mirrors, AFirstHostRefusingConnectionsAtTheCheckLeavesTheUpdateToTheSecond) {
  start_hosts(1);
  testing::LocalHttpServer refusing;  // its port, once it stops, refuses connections
  refusing.start();
  const std::string down = refusing.url("/game.zip");
  refusing.stop();
  write_properties({down, host(0).url("/game.zip")}, false);

  const auto result = run();

  ASSERT_TRUE(result.ok) << result.message;
  expect_installed();
  // The marker is the answering host's, and the next check finds the installation current.
  const auto again = run();
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.message, "") << "not found up to date";
}

// Without a version text the marker names the archive by its signature,
// which each mirror gives its own way: a day the first host is down, the
// update comes from the second, and from then on neither host's answer makes
// the installation update again.
TEST_F(Mirrors, TheMarkerKnowsTheArchiveByEveryMirrorsSignature) {
  start_hosts(2);
  write_properties(addresses(), false);

  host(0).set_down(true);
  auto result = run();
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "Updated to latest Dropbox build.");
  expect_installed();

  // The first host is back, with its own ETag: the archive's directory is
  // read once more, and nothing else travels.
  host(0).set_down(false);
  host(0).reset_count();
  result = run();
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_THAT(host(0).ranges_asked(), ::testing::ElementsAre(StartsWith("bytes=-")));
  EXPECT_EQ(host(0).whole_gets(), 0);
  expect_installed();

  for (const bool first_down : {false, true, false}) {
    host(0).set_down(first_down);
    host(0).reset_count();
    host(1).reset_count();
    result = run();
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "") << "not found up to date with the first host " << (first_down ? "down" : "up");
    // Only the check's HEAD was asked.
    EXPECT_THAT(host(0).ranges_asked(), ::testing::IsEmpty());
    EXPECT_THAT(host(1).ranges_asked(), ::testing::IsEmpty());
  }
}

// A host without the archive (an error status to its ranges) is passed by
// for the next one, still read in place.
TEST_F(Mirrors, AFirstHostWithoutTheArchiveLeavesTheReadingInPlaceToTheSecond) {
  start_hosts(2);
  write_properties({host(0).url("/missing.zip"), host(1).url("/game.zip")});

  const auto result = run();

  ASSERT_TRUE(result.ok) << result.message;
  expect_installed();
  EXPECT_EQ(host(1).whole_gets(), 0) << "the archive was downloaded whole";
  EXPECT_THAT(texts(), Contains(going_on_from(host(1))));
}

TEST_F(Mirrors, SkipAsTheUpdateMovesToTheNextHostEndsIt) {
  start_hosts(2);
  host(0).cut_at(middle_of("data/second.bin"), 1000);
  write_properties(addresses());
  progress_.on_text = [this](const std::string& text) {
    if (text.starts_with("Going on from") && !skip_.pressed()) skip_.press();
  };

  const auto result = run();

  EXPECT_TRUE(result.skipped);
  ASSERT_TRUE(skip_.pressed());
  EXPECT_LT(skip_.since_pressed(), testing::SKIP_ANSWERED_WITHIN);
  EXPECT_FALSE(fs::exists(launcher() / ".launcher_remote_version.txt"));
  EXPECT_FALSE(testing::has_leftover_temporary(install()));
  EXPECT_EQ(host(1).bytes_sent(), 0u) << "the next host was read after the skip";
}

}  // namespace
}  // namespace tallemor
