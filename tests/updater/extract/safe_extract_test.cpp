#include "safe_extract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <utility>

#include "archive_checks.h"
#include "errors.h"
#include "immutable_file.h"
#include "installed_files.h"
#include "replace_file.h"
#include "temp_dir.h"
#include "tree_listing.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::patterned_bytes;
using testing::read_file;
using testing::TempDir;
using testing::tree_listing;
using testing::write_file;
using testing::write_zip;
using testing::ZipEntry;

#ifndef _WIN32
fs::filesystem_error refusal(int error, const fs::path& temporary, const fs::path& destination) {
  return fs::filesystem_error("cannot replace file", temporary, destination,
                              std::error_code(error, std::generic_category()));
}
#endif

// The installation root "top/game" two levels down a scratch folder, so that
// anything written beside it, or beside its parent, shows up in the scratch
// folder's listing.
class SafeExtract : public ::testing::Test {
 protected:
  fs::path base() const { return scratch_ / "top"; }
  fs::path root() const { return base() / "game"; }
  fs::path archive() const { return archives_ / "update.zip"; }

  void SetUp() override { fs::create_directories(root()); }

  // Everything in the scratch folder except the root's own content.
  std::map<std::string, std::string> outside_root() const {
    auto listing = tree_listing(scratch_.path());
    std::erase_if(listing, [](const auto& entry) { return entry.first.starts_with("top/game/"); });
    return listing;
  }

  TempDir scratch_;
  TempDir archives_;
};

TEST_F(SafeExtract, WritesMembersInArchiveOrderOverExistingFiles) {
  // Larger than one copy chunk, so the chunks must be stitched in order.
  const std::string big = patterned_bytes((3 << 20) + 12345, 7);
  write_file(root() / "data" / "old.txt", "old content that is longer than the new one");
  write_file(root() / "keep.txt", "not in the archive");
  write_zip(archive(), {
                           {"data\\old.txt", "new"},
                           {"/data/sub\\deep.bin", big},
                           {"empty.txt", ""},
                           {"maps/", ""},
                           {"stored.txt", "kept as is", true},
                       });

  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  auto locked = _safe_extract_zip(archive(), root(), [&](std::uint64_t done, std::uint64_t total) {
    progress.emplace_back(done, total);
  });

  EXPECT_THAT(locked, IsEmpty());
  auto listing = tree_listing(root());
  EXPECT_EQ(listing, (std::map<std::string, std::string>{
                         {"data", "<dir>"},
                         {"data/old.txt", "new"},
                         {"data/sub", "<dir>"},
                         {"data/sub/deep.bin", big},
                         {"empty.txt", ""},
                         {"keep.txt", "not in the archive"},
                         {"maps", "<dir>"},
                         {"stored.txt", "kept as is"},
                     }));
  EXPECT_THAT(progress, ElementsAre(std::pair{1u, 5u}, std::pair{2u, 5u}, std::pair{3u, 5u}, std::pair{4u, 5u},
                                    std::pair{5u, 5u}));
}

TEST_F(SafeExtract, FolderOnlyArchiveCreatesTheFolders) {
  fs::create_directories(root() / "existing");
  write_zip(archive(), {{"existing/", ""}, {"a\\b\\c\\", ""}, {"d/", ""}});

  EXPECT_THAT(_safe_extract_zip(archive(), root()), IsEmpty());

  EXPECT_EQ(tree_listing(root()), (std::map<std::string, std::string>{{"a", "<dir>"},
                                                                       {"a/b", "<dir>"},
                                                                       {"a/b/c", "<dir>"},
                                                                       {"d", "<dir>"},
                                                                       {"existing", "<dir>"}}));
}

// Symbolic links and POSIX error numbers; the Windows suite has its own cases.
#ifndef _WIN32
TEST_F(SafeExtract, NamesLeadingOutOfTheRootAreSkipped) {
  // A sibling whose name merely begins with the root's name.
  fs::create_directories(base() / "game-old");
  fs::create_directories(base() / "elsewhere");
  fs::create_directory_symlink(base() / "elsewhere", root() / "link");
  const std::string absolute_outside = (base() / "elsewhere" / "abs.txt").generic_string();

  write_zip(archive(), {
                           {"../outside.txt", "x"},
                           {"..\\outside-backslash.txt", "x"},
                           {"a/../../outside-dotdot.txt", "x"},
                           {"../game-old/prefix.txt", "x"},
                           // ".." parts are taken back by name, before any link is followed
                           {"link\\..\\..\\game-old\\via-link.txt", "x"},
                           {"../game-old/", ""},
                           {"sub/..", "a file where the root is"},
                           {absolute_outside, "absolute"},
                           {"safe.txt", "written"},
                       });
  const auto before = outside_root();

  EXPECT_THAT(_safe_extract_zip(archive(), root()), IsEmpty());

  EXPECT_EQ(outside_root(), before);
  EXPECT_EQ(read_file(root() / "safe.txt"), "written");
  // An absolute name loses its leading "/" and so stays below the root.
  EXPECT_EQ(read_file(root() / absolute_outside.substr(1)), "absolute");
  EXPECT_TRUE(fs::is_empty(base() / "elsewhere"));
}

// A member that a link inside the root would take out of it refuses the
// archive before anything is written: skipping it would leave the
// installation without that file while the update passed for complete.
TEST_F(SafeExtract, MembersBehindLinksLeadingOutRefuseTheArchive) {
  fs::create_directories(base() / "elsewhere");
  fs::create_directory_symlink(base() / "elsewhere", root() / "link");
  fs::create_directory_symlink("..", root() / "up");
  for (const std::string name : {"link/through-link.txt", "missing/../link/after-missing.txt", "up/game-old/x.txt",
                                 "link/deeper/folder/"}) {
    SCOPED_TRACE(name);
    write_zip(archive(), {{"safe.txt", "written"}, {name, "x"}});
    try {
      _safe_extract_zip(archive(), root());
      ADD_FAILURE() << "the archive must be refused";
    } catch (const ArchiveRefused& refusal) {
      EXPECT_EQ(std::string(refusal.what()), "'" + name + "' lies behind a link that leads out of the installation.");
    }
    EXPECT_FALSE(fs::exists(root() / "safe.txt"));
    EXPECT_TRUE(fs::is_empty(base() / "elsewhere"));
    EXPECT_FALSE(fs::exists(base() / "game-old"));
  }
}

TEST_F(SafeExtract, LinkInsideTheRootThatStaysInsideIsFollowed) {
  fs::create_directories(root() / "real");
  fs::create_directory_symlink(root() / "real", root() / "alias");
  write_zip(archive(), {{"alias/file.txt", "through the link"}});

  EXPECT_THAT(_safe_extract_zip(archive(), root()), IsEmpty());

  EXPECT_EQ(read_file(root() / "real" / "file.txt"), "through the link");
  EXPECT_TRUE(fs::is_symlink(root() / "alias"));
}

// Each case: the error the replacement step reports every time, and whether
// that counts as a locked file (retried, then listed) or a real fault.
struct RefusalCase {
  int error;
  bool locked;
};

class SafeExtractRefusal : public SafeExtract, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SafeExtractRefusal, LockedFilesAreRetriedAndListedOtherFailuresStopTheExtraction) {
  write_file(root() / "client.exe", "old client");
  write_zip(archive(), {{"first.txt", "one"}, {"client.exe", "new client"}, {"last.txt", "three"}});

  // A time stamp no fresh write gives the copy: it stays only if the copy is
  // written once and each attempt moves that same file.
  const auto marked = fs::file_time_type(std::chrono::hours(24 * 365 * 20));
  int calls = 0;
  std::vector<std::string> temporary_contents;
  std::vector<bool> same_copy;
  FileReplacer refuse_client = [&](const fs::path& temporary, const fs::path& destination) {
    if (destination.filename() != "client.exe") return replace_file_atomically(temporary, destination);
    if (++calls == 1) fs::last_write_time(temporary, marked);
    temporary_contents.push_back(read_file(temporary));
    same_copy.push_back(fs::last_write_time(temporary) == marked);
    throw refusal(GetParam().error, temporary, destination);
  };
  const std::array<std::chrono::milliseconds, 3> quick_pauses{std::chrono::milliseconds(1),
                                                              std::chrono::milliseconds(1),
                                                              std::chrono::milliseconds(1)};
  ExtractionWatch watch;
  watch.lock_retry_pauses = quick_pauses;

  if (GetParam().locked) {
    EXPECT_THAT(_safe_extract_zip(archive(), root(), {}, refuse_client, nullptr, watch), ElementsAre("client.exe"));
    // One attempt, then one after each pause, all with the one copy.
    EXPECT_EQ(calls, 4);
    EXPECT_THAT(temporary_contents, ElementsAre("new client", "new client", "new client", "new client"));
    EXPECT_THAT(same_copy, ElementsAre(true, true, true, true));
    EXPECT_EQ(read_file(root() / "last.txt"), "three");
  } else {
    EXPECT_THROW(_safe_extract_zip(archive(), root(), {}, refuse_client, nullptr, watch), fs::filesystem_error);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(fs::exists(root() / "last.txt"));
  }
  EXPECT_EQ(read_file(root() / "first.txt"), "one");
  EXPECT_EQ(read_file(root() / "client.exe"), "old client");
  EXPECT_FALSE(testing::has_leftover_temporary(root()));
}

INSTANTIATE_TEST_SUITE_P(Errors, SafeExtractRefusal,
                         ::testing::Values(RefusalCase{EACCES, true}, RefusalCase{EPERM, true},
                                           RefusalCase{ENOSPC, false}, RefusalCase{EIO, false}),
                         [](const auto& info) { return "errno" + std::to_string(info.param.error); });

TEST_F(SafeExtract, FileFreedDuringTheRetriesIsWrittenAndNotListed) {
  write_file(root() / "client.exe", "old client");
  write_file(root() / "client.exe.update_tmp", "left over from a crash");
  write_zip(archive(), {{"client.exe", "new client"}});

  int refusals_left = 2;
  FileReplacer busy_twice = [&](const fs::path& temporary, const fs::path& destination) {
    if (refusals_left-- > 0) throw refusal(EACCES, temporary, destination);
    replace_file_atomically(temporary, destination);
  };

  EXPECT_THAT(_safe_extract_zip(archive(), root(), {}, busy_twice), IsEmpty());
  EXPECT_EQ(read_file(root() / "client.exe"), "new client");
  EXPECT_FALSE(testing::has_leftover_temporary(root()));
}

#endif

TEST_F(SafeExtract, ImmutableDestinationIsListedAndKeepsItsContent) {
  write_file(root() / "bin" / "client.exe", "old client");
  testing::ImmutableFile immutable(root() / "bin" / "client.exe");
  if (!immutable.ok()) GTEST_SKIP() << immutable.reason();
  write_zip(archive(), {{"bin\\client.exe", "new client"}, {"bin/other.dll", "other"}});

  EXPECT_THAT(_safe_extract_zip(archive(), root()), ElementsAre("bin/client.exe"));

  EXPECT_EQ(read_file(root() / "bin" / "client.exe"), "old client");
  EXPECT_EQ(read_file(root() / "bin" / "other.dll"), "other");
  EXPECT_FALSE(testing::has_leftover_temporary(root()));
}

TEST_F(SafeExtract, DamagedMemberStopsTheExtractionWithoutLeftovers) {
  const std::string marker = "DAMAGE-ME-" + patterned_bytes(64, 3);
  write_file(root() / "broken.txt", "old");
  write_zip(archive(), {{"good.txt", "fine"}, {"broken.txt", marker, true}, {"after.txt", "never"}});
  // Flip one byte of the stored data; the CRC check at the member's end catches it.
  std::string bytes = read_file(archive());
  auto at = bytes.find("DAMAGE-ME-");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'd';
  write_file(archive(), bytes);

  try {
    _safe_extract_zip(archive(), root());
    FAIL() << "a damaged member must fail the extraction";
  } catch (const ArchiveError& failure) {
    EXPECT_THAT(failure.what(), ::testing::HasSubstr("broken.txt"));
  }
  EXPECT_EQ(read_file(root() / "good.txt"), "fine");
  EXPECT_EQ(read_file(root() / "broken.txt"), "old");
  EXPECT_FALSE(fs::exists(root() / "after.txt"));
  EXPECT_FALSE(testing::has_leftover_temporary(root()));
}

TEST_F(SafeExtract, FileThatIsNotAnArchiveFails) {
  write_file(archive(), "<html>This is a share page, not a ZIP file</html>");
  EXPECT_THROW(_safe_extract_zip(archive(), root()), ArchiveError);
  EXPECT_TRUE(fs::is_empty(root()));
}

// Names like the launcher's own are told from those that only look alike.
TEST(ReservedNames, OnlyTheLaunchersOwnNamesAndEndingsAreReserved) {
  for (const char* name : {".launcher_remote_version.txt", "deep/in/.LAUNCHER_REMOTE_ARCHIVE.txt",
                           ".launcher_update.lock/x", ".launcher_release_sequence.txt.tmp-a1b2c3", "a.pak.update_tmp",
                           "bin/qorvex.exe.launcher_old", "a.update_tmp/inside.txt",
                           // A temporary file of the record, and the dotless i Windows upper-cases to I.
                           "..launcher_release_sequence.txt.tmp-Ab12Cd", ".launcher_remote_vers\xC4\xB1on.txt"}) {
    EXPECT_TRUE(reserved_name_reason(name).has_value()) << name;
  }
  for (const char* name : {"notes.launcher_remote_version.txt", "a.update_tmp.txt",
                           "update_tmp", "bin/qorvex.exe", "x.launcher_oldish"}) {
    EXPECT_FALSE(reserved_name_reason(name).has_value()) << name;
  }
}

// Only names of the short-name form ("ABCDEF~1.TXT") are refused for it.
TEST(ShortNameForm, IsToldFromLongNamesWithATilde) {
  for (const char* name : {"LAUNCH~1.TXT", "data/PROGR~12", "a~1.b", "LA1B2C~9.LOC"}) {
    EXPECT_THAT(unusable_name_reason(name), ::testing::Optional(::testing::HasSubstr("short name"))) << name;
  }
  for (const char* name : {"save~game.dat", "readme~.txt", "a~1b.txt", "longer_name~1.txt", "~1.txt", "a~1.text",
                           "a~1.b.c"}) {
    EXPECT_EQ(unusable_name_reason(name), std::nullopt) << name;
  }
}

// A skip during the content checks before an update stops them: no file is
// read to its end, and the plan throws Cancelled.
TEST_F(SafeExtract, ContentChecksStopAtASkip) {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 20; ++i) {
    entries.push_back({"data/" + std::to_string(i) + ".bin", patterned_bytes(256 * 1024, i + 1)});
    write_file(root() / "data" / (std::to_string(i) + ".bin"), entries.back().content);
  }
  write_zip(archive(), entries);
  const ZipReader zip(archive());
  std::atomic<bool> skip{true};
  EXPECT_THROW(plan_extraction(zip, root(), nullptr, nullptr, false, &skip), Cancelled);
  EXPECT_THROW(file_crc32(root() / "data" / "0.bin", &skip), Cancelled);
  EXPECT_THROW(file_blake2b_256(root() / "data" / "0.bin", &skip), Cancelled);
  skip = false;
  const ExtractionPlan plan = plan_extraction(zip, root(), nullptr, nullptr, false, &skip);
  EXPECT_TRUE(std::ranges::all_of(plan.members, [](const PlannedMember& member) {
    return member.action == PlannedMember::Action::Keep;
  }));
}

}  // namespace
}  // namespace tallemor
