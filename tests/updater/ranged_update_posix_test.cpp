// Updates against servers that read the archive in place over HTTP ranges,
// ones that get ranges wrong, and ones whose archive changes mid-update: the
// installation must always end up equal to a clean extraction of the archive
// last published, and only changed members may travel when ranges work.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <atomic>

#include "archive_server.h"
#include "clean_extraction.h"
#include "installed_files.h"
#include "nginx_server.h"
#include "quick_lock_pauses.h"
#include "temp_dir.h"
#include "tree_listing.h"
#include "update_check.h"
#include "zip64_builder.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveServer;
using testing::PublishedArchive;
using testing::RangeAnswer;
using testing::read_file;
using testing::write_file;

constexpr std::size_t KiB = 1024;
// The most the first request for the archive's end may take.
constexpr std::uint64_t TAIL_ALLOWANCE = 128 * KiB;

enum class ArchiveKind { Libzip, Zip64 };

// Large unchanged members around a small changed one, a member stored
// uncompressed, a folder, and a text that changes with every build.
std::string make_archive(ArchiveKind kind, int build) {
  struct Member {
    std::string name;
    std::string content;
    bool stored;
  };
  const std::vector<Member> members = {
      {"maps/", "", false},
      {"data/same.bin", testing::patterned_bytes(1536 * KiB, 1), true},
      {"data/changing.bin", testing::patterned_bytes(256 * KiB, 100 + static_cast<unsigned>(build)), false},
      {"data/other.bin", testing::patterned_bytes(1536 * KiB, 2), false},
      {"text/notes.txt", "notes of build " + std::to_string(build) + "\n", false},
      {"readme.txt", "read me\n", false},
  };
  if (kind == ArchiveKind::Zip64) {
    std::vector<testing::Zip64Entry> entries;
    for (const auto& member : members) {
      if (member.name.ends_with('/')) continue;  // the hand-made writer knows files only
      entries.push_back({member.name, member.content, !member.stored});
    }
    return testing::zip64_archive(entries);
  }
  std::vector<testing::ZipEntry> entries;
  for (const auto& member : members) entries.push_back({member.name, member.content, member.stored});
  testing::TempDir scratch;
  testing::write_zip(scratch / "game.zip", entries);
  return read_file(scratch / "game.zip");
}

// Each build is made once per test program.
const std::string& build_archive(ArchiveKind kind, int build) {
  static std::map<std::pair<ArchiveKind, int>, std::string> made;
  auto [it, added] = made.try_emplace({kind, build});
  if (added) it->second = make_archive(kind, build);
  return it->second;
}

struct FileIdentity {
  ino_t inode;
  std::int64_t modified;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {0, 0};
  return {info.st_ino, static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// A launcher folder whose properties point at one ArchiveServer, and an
// installation root.
class RangedUpdate : public ::testing::Test {
 protected:
  fs::path launcher() const { return dir_ / "launcher"; }
  fs::path install() const { return dir_ / "install"; }
  fs::path record() const { return launcher() / INSTALLED_FILES_RECORD; }

  RangedUpdate() {
    fs::create_directories(launcher());
    fs::create_directories(install());
    fs::create_directories(dir_ / "tmp");
    old_tmpdir_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    write_file(launcher() / "launcher.properties", "gameDirectory=" + install().string() + "\nversionFileUrl=" +
                                                       server_.url("/version.txt") + "\ngameArchiveUrl=" +
                                                       server_.url("/game.zip") + "\n");
    progress_.on_text = [this](const std::string& text) { texts_.push_back(text); };
    progress_.on_amount = [this](ProgressPhase phase, std::uint64_t done, std::uint64_t total) {
      (phase == ProgressPhase::Download ? downloaded_ : extracted_) = {done, total};
    };
  }
  ~RangedUpdate() override {
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  UpdateResult run() {
    texts_.clear();
    server_.reset_count();
    return check_and_apply_update(launcher(), &progress_, seams_);
  }

  // Publishes `build` under version text "build N" and updates to it over a server that honours ranges.
  void install_build(ArchiveKind kind, int build) {
    server_.set_answer(RangeAnswer::Honours);
    server_.publish("build " + std::to_string(build), strong(build_archive(kind, build), build));
    const auto result = run();
    ASSERT_TRUE(result.ok) << result.message;
  }

  static PublishedArchive strong(std::string bytes, int build) {
    return {std::move(bytes), "\"build-" + std::to_string(build) + "\"", "Wed, 01 May 2024 10:00:0" + std::to_string(build % 10) + " GMT"};
  }

  void expect_clean(const std::string& archive) {
    EXPECT_EQ(testing::tree_listing(install()), testing::clean_extraction(archive));
    EXPECT_FALSE(testing::has_leftover_temporary(install()));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  }

  testing::TempDir dir_;
  std::optional<std::string> old_tmpdir_;
  ArchiveServer server_;
  UpdateProgress progress_;
  static UpdateSeams quick_lock_seams() {
    UpdateSeams seams;
    seams.lock_retry_pauses = testing::QUICK_LOCK_PAUSES;
    return seams;
  }
  UpdateSeams seams_ = quick_lock_seams();
  std::vector<std::string> texts_;
  std::pair<std::uint64_t, std::uint64_t> downloaded_{}, extracted_{};
};

// How a server answers the update from build 1 to build 2.
struct ServerCase {
  const char* name;
  RangeAnswer answer;
  // The archive is replaced by build 3 right after the update's first request for it.
  bool changes_after_first_request;
  // The second build carries only a Last-Modified date, a weak ETag with a date, or nothing that identifies it;
  // a weak ETag alone; a date alone too close to the answer's Date to go in If-Range.
  enum class Validator { StrongETag, WeakETagAndDate, DateOnly, None, WeakETagOnly, FreshDateOnly } validator;
  // Whether only changed members may travel.
  bool reads_in_place;
};

class RangedUpdateServers : public RangedUpdate,
                            public ::testing::WithParamInterface<std::tuple<ServerCase, ArchiveKind>> {};

TEST_P(RangedUpdateServers, InstallationEqualsTheArchiveLastPublished) {
  const auto& [server_case, kind] = GetParam();
  install_build(kind, 1);
  const auto first = build_archive(kind, 1);
  expect_clean(first);
  const auto unchanged = identity_of(install() / "data" / "same.bin");

  PublishedArchive second = strong(build_archive(kind, 2), 2);
  switch (server_case.validator) {
    case ServerCase::Validator::StrongETag:
      break;
    case ServerCase::Validator::WeakETagAndDate:
      second.etag = "W/\"build-2\"";
      break;
    case ServerCase::Validator::DateOnly:
      second.etag.clear();
      break;
    case ServerCase::Validator::None:
      second.etag.clear();
      second.modified.clear();
      break;
    case ServerCase::Validator::WeakETagOnly:
      second.etag = "W/\"build-2\"";
      second.modified.clear();
      break;
    case ServerCase::Validator::FreshDateOnly:
      second.etag.clear();
      second.date = second.modified;
      break;
  }
  server_.set_answer(server_case.answer);
  server_.publish("build 2", second);
  PublishedArchive last = second;
  if (server_case.changes_after_first_request) {
    // Build 3 named as build 2 was, weak or strong.
    last = strong(build_archive(kind, 3), 3);
    if (second.etag.empty()) last.etag.clear();
    if (second.etag.starts_with("W/")) last.etag = "W/" + last.etag;
    if (second.modified.empty()) last.modified.clear();
    if (!second.date.empty()) last.date = last.modified;
  }
  if (server_case.changes_after_first_request) server_.publish_after_next_request(last);

  const auto result = run();
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "Updated to build 2.");
  expect_clean(last.bytes);
  EXPECT_THAT(texts_, ::testing::ElementsAre("Checking for updates...", "Downloading update from Dropbox...",
                                             "Extracting update files...", "Updated to build 2."));
  // Unchanged files are neither rewritten nor replaced, whichever way the update went.
  EXPECT_EQ(identity_of(install() / "data" / "same.bin"), unchanged);
  // A weak validator never goes in If-Range: the server may not match it there.
  if (server_case.validator == ServerCase::Validator::WeakETagOnly ||
      server_case.validator == ServerCase::Validator::FreshDateOnly) {
    for (const auto& if_range : server_.if_ranges()) EXPECT_EQ(if_range, "");
  }
  if (server_case.reads_in_place) {
    EXPECT_LE(server_.bytes_sent(), TAIL_ALLOWANCE + 256 * KiB + 64 * KiB) << "more than the changed members travelled";
    EXPECT_EQ(downloaded_.first, downloaded_.second);
    EXPECT_LT(downloaded_.second, 512 * KiB);
  } else {
    EXPECT_GE(server_.bytes_sent(), last.bytes.size()) << "the whole archive was never sent";
    EXPECT_EQ(downloaded_, std::pair(std::uint64_t{last.bytes.size()}, std::uint64_t{last.bytes.size()}));
  }
  EXPECT_EQ(extracted_.first, extracted_.second);
  EXPECT_GT(extracted_.second, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangedUpdateServers,
    ::testing::Combine(
        ::testing::Values(
            ServerCase{"Honours", RangeAnswer::Honours, false, ServerCase::Validator::StrongETag, true},
            ServerCase{"HonoursWithDateOnly", RangeAnswer::Honours, false, ServerCase::Validator::DateOnly, true},
            ServerCase{"HonoursWithWeakETag", RangeAnswer::Honours, false, ServerCase::Validator::WeakETagAndDate, true},
            ServerCase{"HonoursWithoutValidator", RangeAnswer::Honours, false, ServerCase::Validator::None, false},
            ServerCase{"HonoursWithWeakETagOnly", RangeAnswer::Honours, false, ServerCase::Validator::WeakETagOnly, true},
            ServerCase{"HonoursWithFreshDateOnly", RangeAnswer::Honours, false, ServerCase::Validator::FreshDateOnly, true},
            ServerCase{"ChangesMidwayWeakETagOnly", RangeAnswer::Honours, true, ServerCase::Validator::WeakETagOnly, false},
            ServerCase{"ChangesMidwayFreshDateOnly", RangeAnswer::Honours, true, ServerCase::Validator::FreshDateOnly, false},
            ServerCase{"ChangesMidway", RangeAnswer::Honours, true, ServerCase::Validator::StrongETag, false},
            ServerCase{"ChangesMidwayDateOnly", RangeAnswer::Honours, true, ServerCase::Validator::DateOnly, false},
            ServerCase{"IgnoresIfRangeAndChanges", RangeAnswer::IgnoresIfRange, true, ServerCase::Validator::StrongETag, false},
            ServerCase{"IgnoresRanges", RangeAnswer::IgnoresRanges, false, ServerCase::Validator::StrongETag, false},
            ServerCase{"SlicesWithStatus200", RangeAnswer::SlicedWith200, false, ServerCase::Validator::StrongETag, false},
            ServerCase{"WrongContentRange", RangeAnswer::WrongContentRange, false, ServerCase::Validator::StrongETag, false}),
        ::testing::Values(ArchiveKind::Libzip, ArchiveKind::Zip64)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == ArchiveKind::Zip64 ? "_Zip64" : "_Libzip");
    });

// Apache calls the ETag of a file changed within the last second weak and
// gives the same tag without W/ a second later: an update that began within
// that second still reads the same archive, in place.
TEST_F(RangedUpdate, WeakETagGivenStrongLaterNamesTheSameArchive) {
  install_build(ArchiveKind::Libzip, 1);
  const auto& archive = build_archive(ArchiveKind::Libzip, 2);
  PublishedArchive within_the_second = strong(archive, 2);
  const std::string tag = within_the_second.etag;
  within_the_second.etag = "W/" + tag;
  within_the_second.date = within_the_second.modified;
  PublishedArchive a_second_later = within_the_second;
  a_second_later.etag = tag;
  a_second_later.date = "Wed, 01 May 2024 10:00:03 GMT";
  server_.publish("build 2", within_the_second);
  server_.publish_after_next_request(a_second_later);

  const auto result = run();
  EXPECT_TRUE(result.ok) << result.message;
  expect_clean(archive);
  EXPECT_LE(server_.bytes_sent(), TAIL_ALLOWANCE + 256 * KiB + 64 * KiB) << "the archive was downloaded whole";
  EXPECT_LT(downloaded_.second, 512 * KiB);
  for (const auto& if_range : server_.if_ranges()) EXPECT_EQ(if_range, "");
}

TEST_F(RangedUpdate, UnchangedArchiveMovesOnlyItsDirectoryAndRewritesNothing) {
  install_build(ArchiveKind::Libzip, 1);
  const auto archive = build_archive(ArchiveKind::Libzip, 1);
  std::map<std::string, FileIdentity> before;
  for (const auto& entry : fs::recursive_directory_iterator(install())) {
    before[entry.path().string()] = identity_of(entry.path());
  }
  server_.publish("build 1 again", strong(archive, 1));

  ASSERT_TRUE(run().ok);
  std::map<std::string, FileIdentity> after;
  for (const auto& entry : fs::recursive_directory_iterator(install())) {
    after[entry.path().string()] = identity_of(entry.path());
  }
  EXPECT_EQ(after, before);
  EXPECT_LE(server_.bytes_sent(), TAIL_ALLOWANCE);
  EXPECT_LT(server_.bytes_sent(), archive.size() / 10);
  expect_clean(archive);
}

// A file changed behind the launcher's back is put right, whether or not the
// record of written files survived.
struct RecordCase {
  const char* name;
  const char* record_content;  // nullptr: keep the record the first update wrote
};

class RangedUpdateRecord : public RangedUpdate, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RangedUpdateRecord, ChangedFilesAreRewrittenAndOthersKept) {
  install_build(ArchiveKind::Libzip, 1);
  ASSERT_TRUE(fs::exists(record()));
  if (GetParam().record_content != nullptr) write_file(record(), GetParam().record_content);
  // Same size, other bytes, later time: only reading it shows the change.
  write_file(install() / "data" / "other.bin", testing::patterned_bytes(1536 * KiB, 99));
  // Same size and content as the member, but written by someone else.
  const auto readme = install() / "readme.txt";
  write_file(readme, "read me\n");
  const auto readme_identity = identity_of(readme);
  fs::remove(install() / "text" / "notes.txt");
  const auto archive = build_archive(ArchiveKind::Libzip, 1);
  server_.publish("build 1 again", strong(archive, 1));

  ASSERT_TRUE(run().ok);
  expect_clean(archive);
  EXPECT_EQ(identity_of(readme), readme_identity);
  // Two small members and one large one travelled, not the archive.
  EXPECT_LT(server_.bytes_sent(), archive.size() * 2 / 3);
  // The record was written again and vouches for the files as they are now.
  EXPECT_EQ(InstalledFiles::load(record()).size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(States, RangedUpdateRecord,
                         ::testing::Values(RecordCase{"RecordKept", nullptr}, RecordCase{"RecordMissing", ""},
                                           RecordCase{"RecordDamaged", "tallemor-installed-files 1\nzz 12 x\n"},
                                           RecordCase{"RecordOfAnotherFormat", "something else entirely\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The replacement refuses the file the way Windows refuses one a running
// client holds, for any user.
TEST_F(RangedUpdate, LockedFileReadInPlaceIsRetriedThenNamed) {
  install_build(ArchiveKind::Libzip, 1);
  const auto before = read_file(install() / "data" / "changing.bin");
  server_.publish("build 2", strong(build_archive(ArchiveKind::Libzip, 2), 2));
  std::atomic<std::size_t> attempts{0};
  seams_.replace_file = [&attempts](const fs::path& temporary, const fs::path& destination) {
    if (destination.filename() == "changing.bin") {
      ++attempts;
      throw fs::filesystem_error("held by the client", temporary, destination,
                                 std::make_error_code(std::errc::permission_denied));
    }
    fs::rename(temporary, destination);
  };

  const auto result = run();
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.message, ::testing::HasSubstr("Locked: data/changing.bin"));
  EXPECT_EQ(attempts, 1 + testing::QUICK_LOCK_PAUSES.size()) << "not tried once more after each pause";
  EXPECT_EQ(read_file(install() / "data" / "changing.bin"), before);
  EXPECT_EQ(read_file(install() / "text" / "notes.txt"), "notes of build 2\n");
  EXPECT_FALSE(testing::has_leftover_temporary(install()));
}

// A failure while a member is written ends the fetch of the next one at
// once, however long that one's server keeps silent: the player hears of the
// failure without waiting out the time-out.
TEST_F(RangedUpdate, AFailureEndsAStalledFetchAtOnce) {
  const std::string kept = testing::patterned_bytes(512 * KiB, 4);
  std::string archive;
  {
    testing::TempDir scratch;
    testing::write_zip(scratch / "game.zip", {{"first.bin", testing::patterned_bytes(64 * KiB, 3), true},
                                             {"kept.bin", kept, true},
                                             {"late.bin", testing::patterned_bytes(512 * KiB, 5), true}});
    archive = read_file(scratch / "game.zip");
  }
  // The installed copy keeps kept.bin out of the fetch, so late.bin is a request of its own.
  write_file(install() / "kept.bin", kept);
  server_.stall_ranges_at(archive.find("late.bin") - 30);
  write_file(launcher() / "launcher.properties", "gameDirectory=" + install().string() + "\nversionFileUrl=" +
                                                     server_.url("/version.txt") + "\ngameArchiveUrl=" +
                                                     server_.url("/game.zip") + "\nreadTimeout=60000\n");
  server_.publish("build 9", strong(archive, 9));
  // The disk fails under the first member once the fetch of the last has stalled.
  seams_.replace_file = [this](const fs::path& temporary, const fs::path& destination) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!server_.stalling() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw fs::filesystem_error("cannot replace file", temporary, destination, std::make_error_code(std::errc::io_error));
  };

  const auto started = std::chrono::steady_clock::now();
  const auto result = run();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(server_.stalling());
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.message, ::testing::StartsWith("Update download/apply failed: "));
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_FALSE(fs::exists(install() / "late.bin"));
}

// An archive whose directory lists its members in another order than their
// data lies in (updated in place by some tool): the changed members are read
// in the order they arrive, each fetched once.
TEST_F(RangedUpdate, MembersListedOutOfOrderAreEachFetchedOnce) {
  std::vector<testing::ZipEntry> first, second;
  for (unsigned i = 0; i < 40; ++i) {
    const std::string name = "data/part" + std::to_string(10 + i) + ".bin";
    first.push_back({name, testing::patterned_bytes(64 * KiB, i), true});
    second.push_back({name, testing::patterned_bytes(64 * KiB, i + (i % 10 == 4 ? 100 : 0)), true});
  }
  auto zipped = [](const std::vector<testing::ZipEntry>& entries) {
    testing::TempDir scratch;
    testing::write_zip(scratch / "game.zip", entries);
    return testing::with_directory_reversed(read_file(scratch / "game.zip"));
  };
  server_.set_answer(RangeAnswer::Honours);
  server_.publish("build 1", strong(zipped(first), 1));
  ASSERT_TRUE(run().ok);
  const auto archive = zipped(second);
  server_.publish("build 2", strong(archive, 2));

  const auto result = run();
  EXPECT_TRUE(result.ok) << result.message;
  expect_clean(archive);
  // Four members of 64 KiB changed; fetched twice they would be 512 KiB.
  EXPECT_LE(server_.bytes_sent(), TAIL_ALLOWANCE + 4 * 64 * KiB + 64 * KiB);
}

// What can't be read in place as an archive goes the usual way, whose
// extraction names the fault; nothing is written.
TEST_F(RangedUpdate, WhatIsNotAnArchiveFailsAsBeforeAndWritesNothing) {
  const std::vector<std::pair<const char*, std::string>> bodies = {
      {"a web page", "<html>a share page instead of the file</html>"},
      {"a large non-archive", testing::patterned_bytes(512 * KiB, 5)},
      {"an archive cut short", build_archive(ArchiveKind::Libzip, 1).substr(0, 200 * KiB)},
  };
  for (const auto& [what, body] : bodies) {
    SCOPED_TRACE(what);
    server_.publish("build 1", strong(body, 1));
    const auto result = run();
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.message, ::testing::StartsWith("Update download/apply failed: "));
    EXPECT_THAT(texts_, ::testing::ElementsAre("Checking for updates...", "Downloading update from Dropbox...",
                                               "Extracting update files..."));
    EXPECT_TRUE(fs::is_empty(install()));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    EXPECT_FALSE(fs::exists(launcher() / ".launcher_remote_version.txt"));
  }
}

// nginx, as a real static server with ETag and ranges, publishing one build
// after another.
class RangedUpdateNginx : public RangedUpdate, public ::testing::WithParamInterface<ArchiveKind> {};

TEST_P(RangedUpdateNginx, EachBuildMovesOnlyWhatChanged) {
  if (!testing::NginxServer::program()) GTEST_SKIP() << "nginx is not installed (Debian package nginx-light)";
  testing::NginxServer nginx(dir_ / "nginx");
  write_file(launcher() / "launcher.properties", "gameDirectory=" + install().string() + "\nversionFileUrl=" +
                                                     nginx.url("/version.txt") + "\ngameArchiveUrl=" +
                                                     nginx.url("/game.zip") + "\n");
  // Each file appears in one step with its own time, as a publishing script would leave it.
  const auto published_at = fs::file_time_type::clock::now() - std::chrono::hours(1);
  int publication = 0;
  auto publish = [&](const std::string& name, const std::string& content) {
    const auto fresh = nginx.root() / (name + ".new");
    write_file(fresh, content);
    fs::last_write_time(fresh, published_at + std::chrono::seconds(++publication));
    fs::rename(fresh, nginx.root() / name);
  };
  std::uint64_t sent_before = 0;
  auto sent_by_run = [&] {
    const std::uint64_t total = nginx.bytes_sent();
    const std::uint64_t sent = total - sent_before;
    sent_before = total;
    return sent;
  };
  constexpr std::uint64_t VERSION_TEXT_ALLOWANCE = 64;

  const auto& first = build_archive(GetParam(), 1);
  publish("game.zip", first);
  publish("version.txt", "build 1");
  ASSERT_TRUE(run().ok);
  expect_clean(first);
  // A fresh installation reads every member once, besides the archive's end.
  EXPECT_LE(sent_by_run(), first.size() + TAIL_ALLOWANCE + VERSION_TEXT_ALLOWANCE);
  const auto unchanged = identity_of(install() / "data" / "same.bin");

  const auto& second = build_archive(GetParam(), 2);
  publish("game.zip", second);
  publish("version.txt", "build 2");
  ASSERT_TRUE(run().ok);
  expect_clean(second);
  EXPECT_LE(sent_by_run(), TAIL_ALLOWANCE + 256 * KiB + 64 * KiB + VERSION_TEXT_ALLOWANCE);
  EXPECT_EQ(identity_of(install() / "data" / "same.bin"), unchanged);

  // The same archive published again: only its end travels.
  publish("game.zip", second);
  publish("version.txt", "build 2 again");
  ASSERT_TRUE(run().ok);
  expect_clean(second);
  EXPECT_LE(sent_by_run(), TAIL_ALLOWANCE + VERSION_TEXT_ALLOWANCE);
  EXPECT_EQ(identity_of(install() / "data" / "same.bin"), unchanged);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RangedUpdateNginx, ::testing::Values(ArchiveKind::Libzip, ArchiveKind::Zip64),
                         [](const auto& info) { return info.param == ArchiveKind::Zip64 ? "Zip64" : "Libzip"; });

}  // namespace
}  // namespace tallemor
