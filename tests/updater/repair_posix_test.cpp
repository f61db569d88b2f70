// Repairs of a damaged installation, read in place over ranges or from a
// download of the whole archive: the installation ends equal to a clean
// extraction plus the files the archive doesn't know, and only the damaged
// members travel when ranges work. Also the quick look an up-to-date PLAY
// takes at the recorded files' sizes and times.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "archive_server.h"
#include "clean_extraction.h"
#include "defaults.h"
#include "installed_files.h"
#include "repair.h"
#include "temp_dir.h"
#include "tree_listing.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveServer;
using testing::RangeAnswer;
using testing::read_file;
using testing::write_file;

constexpr std::size_t KiB = 1024;
// The most the first request for the archive's end may take.
constexpr std::uint64_t TAIL_ALLOWANCE = 128 * KiB;

// Two large files around smaller ones, so a whole download shows in the bytes sent.
const std::string& game_archive() {
  static const std::string bytes = [] {
    testing::TempDir scratch;
    testing::write_zip(scratch / "game.zip",
                       {{"data/large.bin", testing::patterned_bytes(1536 * KiB, 1), true},
                        {"data/small.bin", testing::patterned_bytes(64 * KiB, 2), false},
                        {"maps/", "", false},
                        {"maps/town.map", testing::patterned_bytes(128 * KiB, 3), false},
                        {"data/other.bin", testing::patterned_bytes(1536 * KiB, 4), true},
                        {"readme.txt", "read me\n", false}});
    return read_file(scratch / "game.zip");
  }();
  return bytes;
}
constexpr std::uint64_t GAME_FILES = 5;

// Rewrites a file's bytes in place, keeping its size and time.
void change_in_place(const fs::path& file) {
  const auto time = fs::last_write_time(file);
  std::string bytes = read_file(file);
  for (std::size_t at = 0; at < bytes.size(); at += 4096) bytes[at] = static_cast<char>(~bytes[at]);
  write_file(file, bytes);
  fs::last_write_time(file, time);
}

class Repair : public ::testing::Test {
 protected:
  fs::path launcher() const { return dir_ / "launcher"; }
  fs::path install() const { return dir_ / "install"; }

  Repair() {
    fs::create_directories(launcher());
    fs::create_directories(install());
    write_file(launcher() / "launcher.properties", "gameDirectory=" + install().string() + "\nversionFileUrl=" +
                                                       server_.url("/version.txt") + "\ngameArchiveUrl=" +
                                                       server_.url("/game.zip") + "\n");
    progress_.on_text = [this](const std::string& text) { texts_.push_back(text); };
    server_.set_answer(RangeAnswer::Honours);
    server_.publish("build 1", {game_archive(), "\"build-1\"", "Wed, 01 May 2024 10:00:01 GMT"});
    const auto first = check_and_apply_update(launcher(), nullptr, seams_);
    EXPECT_TRUE(first.ok) << first.message;
    server_.reset_count();
  }

  std::map<std::string, std::string> clean_with(const std::map<std::string, std::string>& extra) const {
    auto listing = testing::clean_extraction(game_archive());
    listing.insert(extra.begin(), extra.end());
    return listing;
  }

  testing::TempDir dir_;
  ArchiveServer server_;
  UpdateProgress progress_;
  UpdateSeams seams_;
  std::vector<std::string> texts_;
};

// One kind of damage and what the repair must write again.
struct Damage {
  const char* name;
  std::function<void(const fs::path& install)> inflict;
  std::uint64_t repaired;
  std::uint64_t damaged_bytes;  // of the members to fetch again
  std::map<std::string, std::string> extra;  // files the archive doesn't know, left as they are
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

const Damage DAMAGES[] = {
    {"Deleted", [](const fs::path& install) { fs::remove(install / "data" / "small.bin"); }, 1, 64 * KiB, {}},
    {"ChangedInPlaceWithSizeAndTimeKept", [](const fs::path& install) { change_in_place(install / "maps" / "town.map"); },
     1, 128 * KiB, {}},
    {"Truncated", [](const fs::path& install) { fs::resize_file(install / "data" / "small.bin", 1000); }, 1, 64 * KiB,
     {}},
    {"ReplacedByFolder",
     [](const fs::path& install) {
       fs::remove(install / "readme.txt");
       write_file(install / "readme.txt" / "inside.txt", "in the way\n");
     },
     1, KiB, {}},
    {"ExtraFilesLeftAlone",
     [](const fs::path& install) {
       write_file(install / "saves" / "slot1.sav", "my game\n");
       write_file(install / "data" / "notes.txt", "mine\n");
     },
     0, 0, {{"saves", "<dir>"}, {"saves/slot1.sav", "my game\n"}, {"data/notes.txt", "mine\n"}}},
    {"AllAtOnce",
     [](const fs::path& install) {
       fs::remove(install / "data" / "small.bin");
       change_in_place(install / "maps" / "town.map");
       fs::resize_file(install / "readme.txt", 2);
       write_file(install / "saves" / "slot1.sav", "my game\n");
     },
     3, 200 * KiB, {{"saves", "<dir>"}, {"saves/slot1.sav", "my game\n"}}},
};

class RepairDamage : public Repair, public ::testing::WithParamInterface<std::tuple<Damage, RangeAnswer>> {};

TEST_P(RepairDamage, InstallationEndsAsACleanExtraction) {
  const auto& [damage, answer] = GetParam();
  damage.inflict(install());
  fs::remove(launcher() / UPDATER_VERSION_MARKER);
  server_.set_answer(answer);

  const RepairResult result = repair_installation(launcher(), &progress_, seams_);

  ASSERT_TRUE(result.ok) << result.message;
  const std::string expected = damage.repaired == 0
                                   ? "All 5 game files are intact."
                                   : "Repaired " + std::to_string(damage.repaired) + " of 5 game files.";
  EXPECT_EQ(result.message, expected);
  EXPECT_EQ(result.files.written, damage.repaired);
  EXPECT_EQ(result.files.in_archive, GAME_FILES);
  EXPECT_EQ(testing::tree_listing(install()), clean_with(damage.extra));
  EXPECT_FALSE(testing::has_leftover_temporary(install()));
  EXPECT_THAT(texts_, ::testing::Contains(REPAIRING_TEXT));
  // The record and the marker are written again, and vouch for the files as they are now.
  const auto record = InstalledFiles::load(launcher() / INSTALLED_FILES_RECORD);
  EXPECT_EQ(record.size(), GAME_FILES);
  EXPECT_TRUE(record.matches_disk(install()));
  EXPECT_EQ(read_file(launcher() / UPDATER_VERSION_MARKER), "build 1");
  if (answer == RangeAnswer::Honours) {
    EXPECT_LE(server_.bytes_sent(), TAIL_ALLOWANCE + damage.damaged_bytes + 16 * KiB)
        << "more than the damaged members travelled";
  } else {
    EXPECT_GE(server_.bytes_sent(), game_archive().size());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RepairDamage,
                         ::testing::Combine(::testing::ValuesIn(DAMAGES),
                                            ::testing::Values(RangeAnswer::Honours, RangeAnswer::IgnoresRanges)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == RangeAnswer::Honours ? "_InPlace" : "_Downloaded");
                         });

// The archive is published again while a repair reads it in place, after
// its first damaged file is written: the repair goes on from a download of
// the whole archive, tells only that it repairs, and counts each file once.
TEST_F(Repair, FallingBackToADownloadAfterExtractionStartedKeepsTheTextsAndTheTally) {
  fs::remove(install() / "data" / "small.bin");
  change_in_place(install() / "maps" / "town.map");
  seams_.pause_before_retry = [](std::chrono::seconds, const http::CancelFlag*) {};
  const std::uint64_t town_map = game_archive().find("maps/town.map");
  ASSERT_NE(town_map, std::string::npos);
  server_.cut_at(town_map + 1024, 1);
  server_.publish_at_cut({game_archive(), "\"build-1-again\"", "Wed, 01 May 2024 10:00:02 GMT"});

  const RepairResult result = repair_installation(launcher(), &progress_, seams_);

  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(server_.cuts_left(), 0);
  EXPECT_EQ(server_.whole_gets(), 1) << "the repair did not fall back to a download";
  EXPECT_EQ(result.message, "Repaired 2 of 5 game files.");
  EXPECT_EQ(result.files.written, 2u);
  EXPECT_EQ(result.files.in_archive, GAME_FILES);
  EXPECT_EQ(testing::tree_listing(install()), clean_with({}));
  EXPECT_FALSE(testing::has_leftover_temporary(install()));
  EXPECT_THAT(texts_, ::testing::Contains(::testing::StartsWith("Connection lost")));
  EXPECT_THAT(texts_, ::testing::Each(::testing::AnyOf(::testing::Eq(REPAIRING_TEXT),
                                                       ::testing::StartsWith("Connection lost"),
                                                       ::testing::Eq("Repaired 2 of 5 game files."))));
  ASSERT_FALSE(texts_.empty());
  EXPECT_EQ(texts_.back(), "Repaired 2 of 5 game files.");
}

TEST_F(Repair, WithoutAnArchiveToCompareWithFails) {
  write_file(launcher() / "launcher.properties", "gameDirectory=" + install().string() + "\ngameArchiveUrl=\n");
  const RepairResult result = repair_installation(launcher(), &progress_, seams_);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "No game archive is configured.");
}

// PLAY on an installation already current looks only at sizes and times.
TEST_F(Repair, QuickLookRestoresAMissingFileWithoutReadingTheOthers) {
  fs::remove(install() / "data" / "small.bin");
  // Changed in place with its size and time kept: only reading would show it.
  change_in_place(install() / "maps" / "town.map");
  const std::string changed = read_file(install() / "maps" / "town.map");

  const UpdateResult result = check_and_apply_update(launcher(), &progress_, seams_);

  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "Repaired 1 of 5 game files.");
  EXPECT_THAT(texts_, ::testing::Contains(REPAIRING_TEXT));
  EXPECT_EQ(read_file(install() / "data" / "small.bin"), clean_with({}).at("data/small.bin"));
  EXPECT_EQ(read_file(install() / "maps" / "town.map"), changed);
  EXPECT_LE(server_.bytes_sent(), TAIL_ALLOWANCE + 64 * KiB + 16 * KiB);
}

// The quick look judges each recorded file by its size and time: a file
// deleted, cut short or written again (a new time) is repaired; one changed
// in place with its size and time kept is not looked at (only a repair reads).
TEST_F(Repair, QuickLookJudgesSizeAndTime) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    bool repaired;
  };
  const fs::path file = install() / "data" / "small.bin";
  for (const Case& c : {Case{"deleted", [](const fs::path& at) { fs::remove(at); }, true},
                        Case{"truncated", [](const fs::path& at) { fs::resize_file(at, 1000); }, true},
                        Case{"rewritten with a new time",
                             [](const fs::path& at) {
                               const auto time = fs::last_write_time(at);
                               write_file(at, testing::patterned_bytes(64 * KiB, 9));
                               fs::last_write_time(at, time + std::chrono::seconds(5));
                             },
                             true},
                        Case{"changed in place, size and time kept", [](const fs::path& at) { change_in_place(at); },
                             false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(repair_installation(launcher(), nullptr, seams_).ok);
    c.change(file);
    const std::string changed = fs::exists(file) ? read_file(file) : "";

    const UpdateResult result = check_and_apply_update(launcher(), &progress_, seams_);

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, c.repaired ? "Repaired 1 of 5 game files." : "");
    EXPECT_EQ(read_file(file), c.repaired ? clean_with({}).at("data/small.bin") : changed);
  }
}

// A record that is missing, damaged or empty vouches for nothing: the quick
// look then checks every file's content once, mends what differs, fetches no
// member byte when all is well, and writes a record that vouches again.
TEST_F(Repair, QuickLookWithoutAUsableRecordChecksEveryFilesContentOnce) {
  const fs::path record = launcher() / INSTALLED_FILES_RECORD;
  ASSERT_TRUE(fs::exists(record));
  const std::string good = read_file(record);
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  for (const Case& c : {Case{"missing", [&] { fs::remove(record); }},
                        Case{"a damaged line", [&] { write_file(record, good + "not a record line\n"); }},
                        Case{"no entries", [&] { write_file(record, good.substr(0, good.find('\n') + 1)); }}}) {
    for (const bool damaged : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (damaged ? ", a file changed in place" : ", every file intact"));
      c.spoil();
      if (damaged) change_in_place(install() / "maps" / "town.map");
      server_.reset_count();
      texts_.clear();

      const UpdateResult result = check_and_apply_update(launcher(), &progress_, seams_);

      ASSERT_TRUE(result.ok) << result.message;
      EXPECT_EQ(result.message, damaged ? "Repaired 1 of 5 game files." : "All 5 game files are intact.");
      EXPECT_EQ(testing::tree_listing(install()), clean_with({}));
      // The archive's end and directory, and the changed member alone.
      EXPECT_LE(server_.bytes_sent(), TAIL_ALLOWANCE + (damaged ? 128 * KiB + 16 * KiB : 0));
      EXPECT_TRUE(InstalledFiles::load(record).vouches());
      server_.reset_count();
      EXPECT_TRUE(check_and_apply_update(launcher(), &progress_, seams_).ok);
      EXPECT_EQ(server_.bytes_sent(), 0u) << "the record written must vouch again";
    }
  }
}

TEST_F(Repair, QuickLookOfAnIntactInstallationFetchesNoArchiveByte) {
  const UpdateResult result = check_and_apply_update(launcher(), &progress_, seams_);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "");
  EXPECT_THAT(texts_, ::testing::Not(::testing::Contains(REPAIRING_TEXT)));
  EXPECT_EQ(server_.bytes_sent(), 0u);
}

}  // namespace
}  // namespace tallemor
