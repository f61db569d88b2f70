// What running members through a pool of workers could break: a failing
// member among others still being written, a skip while every worker is busy,
// a locked file while the others go on, and the version files coming last.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <stdexcept>
#include <vector>

#include <zip.h>

#include "errors.h"
#include "long_path.h"
#include "replace_file.h"
#include "safe_extract.h"
#include "temp_dir.h"
#include "timed_skip.h"
#include "tree_listing.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::patterned_bytes;
using testing::read_file;
using testing::write_file;

constexpr std::size_t MEMBERS = 48;

std::string member_name(std::size_t i) { return "data/part" + std::to_string(100 + i) + ".bin"; }

// Half the members incompressible, half text, enough of them to keep every
// worker busy; each member's content tells its number.
std::string new_content(std::size_t i) {
  if (i % 2 == 0) return patterned_bytes(150 * 1024 + i, static_cast<unsigned>(i + 1));
  std::string text;
  while (text.size() < 200 * 1024) text += "line " + std::to_string(text.size()) + " of member " + std::to_string(i) + "\n";
  return text;
}

class ExtractionPool : public ::testing::Test {
 protected:
  fs::path root() const { return scratch_ / "game"; }
  fs::path archive() const { return scratch_ / "update.zip"; }

  // Every member's file with old content; the archive's with new, after `first`.
  void publish(std::vector<testing::ZipEntry> first = {}) {
    std::vector<testing::ZipEntry> entries = std::move(first);
    for (std::size_t i = 0; i < MEMBERS; ++i) {
      write_file(root() / member_name(i), "old " + std::to_string(i));
      entries.push_back({member_name(i), new_content(i), i % 7 == 3});
    }
    testing::write_zip(archive(), entries);
  }

  // How many of the members, from the first, hold their new content; every
  // other member must still hold its old content.
  std::size_t new_prefix() const {
    std::size_t count = 0;
    while (count < MEMBERS && read_file(root() / member_name(count)) == new_content(count)) ++count;
    for (std::size_t i = count; i < MEMBERS; ++i) {
      EXPECT_EQ(read_file(root() / member_name(i)), "old " + std::to_string(i)) << member_name(i);
    }
    return count;
  }

  testing::TempDir scratch_;
};

// A member whose content fails its check, whichever way it was stored, stops
// the extraction: the members before it are in place, it and every member
// after it keep their old content, and no copy is left behind.
TEST_F(ExtractionPool, FailingMemberAmongOthersInFlightLandsNothingAfterIt) {
  struct Damage {
    const char* kind;
    std::size_t member;
  };
  // Odd members are text, even ones noise; those whose number leaves 3 when
  // divided by 7 are stored.
  for (const Damage damage : {Damage{"deflated text", 25}, Damage{"stored", 17}, Damage{"deflated noise", 30}}) {
    SCOPED_TRACE(damage.kind);
    publish();
    write_file(archive(), testing::with_member_crc(read_file(archive()), member_name(damage.member), 0x12345678));

    try {
      _safe_extract_zip(archive(), root());
      ADD_FAILURE() << "a member failing its check must fail the extraction";
    } catch (const ArchiveError& failure) {
      EXPECT_THAT(failure.what(), HasSubstr(member_name(damage.member)));
    }
    EXPECT_EQ(new_prefix(), damage.member);
    EXPECT_FALSE(testing::has_leftover_temporary(root()));
  }
}

// Random letters: deflate shrinks them to about three quarters with real
// Huffman-coded blocks, so damage in the middle can break the inflating
// itself, not only the check at the end.
std::string random_letters(std::size_t size) {
  static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/";
  std::string bytes = patterned_bytes(size, 29);
  for (auto& byte : bytes) byte = LETTERS[static_cast<unsigned char>(byte) % 64];
  return bytes;
}

// A member too large to be inflated in one pass streams through its worker,
// and one too large to be held in memory is read in pieces that its own
// threads inflate, check and write; either way a failure or a skip keeps it
// (and every member after it) out, and no copy is left behind.
TEST_F(ExtractionPool, LargeMembersAreCheckedWhileStreamed) {
  std::string repetitive;
  while (repetitive.size() < (40u << 20)) repetitive += "a long and very repetitive line of a large game file\n";
  const std::string incompressible = patterned_bytes((17u << 20) + 3, 11);
  const std::string letters = random_letters(24u << 20);
  struct Large {
    const char* label;
    const std::string* content;
    bool stored;
  };
  enum class Damage { None, WrongCrc, BytesInTheMiddle, CutShort, Skipped };
  for (const Large& large : {Large{"repetitive, deflated", &repetitive, false},
                             Large{"incompressible, stored", &incompressible, true},
                             Large{"incompressible, deflated", &incompressible, false},
                             Large{"letters, deflated", &letters, false}}) {
    testing::write_zip(archive(), {{"before.txt", "before"},
                                   {"large.pak", *large.content, large.stored},
                                   {"after.txt", "after"}});
    const std::string whole = read_file(archive());
    for (const Damage damage :
         {Damage::None, Damage::WrongCrc, Damage::BytesInTheMiddle, Damage::CutShort, Damage::Skipped}) {
      SCOPED_TRACE(std::string(large.label) + ", damage " + std::to_string(static_cast<int>(damage)));
      write_file(root() / "large.pak", "old large");
      fs::remove(root() / "before.txt");
      fs::remove(root() / "after.txt");
      std::string bytes = whole;
      if (damage == Damage::WrongCrc) bytes = testing::with_member_crc(bytes, "large.pak", 0x12345678);
      // The large member is most of the archive: its middle is the archive's.
      if (damage == Damage::BytesInTheMiddle) {
        for (std::size_t at = bytes.size() / 2; at < bytes.size() / 2 + 64; ++at) bytes[at] = static_cast<char>(~bytes[at]);
      }
      // Still too large to hold, so still streamed, and short of every large member's stored size.
      if (damage == Damage::CutShort) bytes = testing::with_member_stored_size(bytes, "large.pak", (33u << 20) / 2);
      write_file(archive(), bytes);
      std::atomic<bool> skip{false};
      ExtractionWatch watch;
      watch.cancel = &skip;
      FileReplacer replace = [&](const fs::path& temporary, const fs::path& destination) {
        replace_file_atomically(temporary, destination);
        if (damage == Damage::Skipped) skip = true;
      };

      if (damage == Damage::None) {
        EXPECT_THAT(_safe_extract_zip(archive(), root(), {}, replace, nullptr, watch), ::testing::IsEmpty());
        EXPECT_TRUE(read_file(root() / "large.pak") == *large.content);
        EXPECT_EQ(read_file(root() / "after.txt"), "after");
      } else {
        if (damage == Damage::Skipped) {
          EXPECT_THROW(_safe_extract_zip(archive(), root(), {}, replace, nullptr, watch), Cancelled);
        } else {
          EXPECT_THROW(_safe_extract_zip(archive(), root(), {}, replace, nullptr, watch), ArchiveError);
        }
        EXPECT_EQ(read_file(root() / "large.pak"), "old large");
        EXPECT_FALSE(fs::exists(root() / "after.txt"));
      }
      EXPECT_EQ(read_file(root() / "before.txt"), "before");
      EXPECT_FALSE(testing::has_leftover_temporary(root()));
    }
  }
}

// The stored size libzip reads for `name` in the archive file.
std::uint64_t stored_size(const fs::path& archive, const std::string& name) {
  int error = 0;
  // libzip takes UTF-8 names on every platform.
  const auto utf8 = archive.u8string();
  zip_t* zip = zip_open(reinterpret_cast<const char*>(utf8.c_str()), ZIP_RDONLY, &error);
  if (zip == nullptr) throw std::runtime_error("cannot open " + archive.string());
  zip_stat_t stat;
  const bool found = zip_stat(zip, name.c_str(), 0, &stat) == 0;
  zip_discard(zip);
  if (!found) throw std::runtime_error("no member " + name);
  return stat.comp_size;
}

// Bytes after a member's Deflate stream, inside the stored size its headers
// give, make it damaged on every path: inflated whole, streamed by its worker,
// and streamed on threads of its own (whose reader once waited for ever for
// room after the inflating thread had stopped at the stream's end). Its old
// file stays, nothing after it lands, and no copy is left.
TEST_F(ExtractionPool, BytesAfterTheDeflateStreamMakeTheMemberDamaged) {
  std::string repetitive;
  while (repetitive.size() < (40u << 20)) repetitive += "a long and very repetitive line of a large game file\n";
  const std::string small = "a small member's content, deflated in one pass\n";
  const std::string letters = random_letters(24u << 20);
  struct Padded {
    const char* path;
    const std::string* content;
    std::uint32_t padding;
  };
  // The padding runs into the stored filler behind the member, so every
  // offset in the directory still holds; 6 MiB outlasts the queues of a
  // member streamed on its own threads.
  for (const Padded padded : {Padded{"inflated whole", &small, 3}, Padded{"inflated whole", &small, 6u << 20},
                              Padded{"streamed by its worker", &repetitive, 6u << 20},
                              Padded{"streamed on its own threads", &letters, 6u << 20},
                              Padded{"streamed on its own threads", &letters, 1}}) {
    SCOPED_TRACE(std::string(padded.path) + ", padding " + std::to_string(padded.padding));
    testing::write_zip(archive(), {{"before.txt", "before"},
                                   {"target.pak", *padded.content},
                                   {"filler.bin", patterned_bytes(8u << 20, 5), true},
                                   {"after.txt", "after"}});
    const auto size = stored_size(archive(), "target.pak");
    write_file(archive(), testing::with_member_stored_size(read_file(archive()), "target.pak",
                                                           static_cast<std::uint32_t>(size + padded.padding)));
    write_file(root() / "target.pak", "old target");
    fs::remove(root() / "before.txt");
    fs::remove(root() / "after.txt");

    try {
      _safe_extract_zip(archive(), root());
      ADD_FAILURE() << "a padded member must fail the extraction";
    } catch (const ArchiveError& failure) {
      EXPECT_THAT(failure.what(), HasSubstr("target.pak"));
    }
    EXPECT_EQ(read_file(root() / "target.pak"), "old target");
    EXPECT_EQ(read_file(root() / "before.txt"), "before");
    EXPECT_FALSE(fs::exists(root() / "after.txt"));
    EXPECT_FALSE(testing::has_leftover_temporary(root()));
  }
}

// An archive of many tiny members holds only a bounded number of copies
// beside their destinations at any moment, not one per member: the members in
// flight are bounded by count as well as by stored bytes.
TEST_F(ExtractionPool, ManyTinyMembersKeepFewCopiesInFlight) {
  constexpr std::size_t TINY = 3000;
  std::vector<testing::ZipEntry> entries;
  for (std::size_t i = 0; i < TINY; ++i) entries.push_back({"many/" + std::to_string(i) + ".txt", i % 2 ? "" : "x"});
  testing::write_zip(archive(), entries);
  std::size_t moved = 0;
  std::size_t most_copies = 0;
  FileReplacer replace = [&](const fs::path& temporary, const fs::path& destination) {
    // Looked at now and then: each look lists the whole folder.
    if (moved++ % 100 == 0) {
      std::size_t copies = 0;
      for (const auto& entry : fs::directory_iterator(destination.parent_path())) {
        copies += entry.path().filename().string().ends_with(UPDATE_TEMP_SUFFIX) ? 1 : 0;
      }
      most_copies = std::max(most_copies, copies);
    }
    replace_file_atomically(temporary, destination);
  };

  EXPECT_THAT(_safe_extract_zip(archive(), root(), {}, replace), ::testing::IsEmpty());
  EXPECT_EQ(moved, TINY);
  EXPECT_LE(most_copies, 200u);
  EXPECT_FALSE(testing::has_leftover_temporary(root()));
}

// A skip while copies are being written by every worker: the files placed
// before it are new, every other file is old, and no copy is left behind.
TEST_F(ExtractionPool, SkipWithEveryWorkerBusyLeavesEveryFileWhole) {
  publish();
  testing::TimedSkip skip;
  std::size_t placed = 0;
  FileReplacer replace = [&](const fs::path& temporary, const fs::path& destination) {
    replace_file_atomically(temporary, destination);
    if (++placed == 5) skip.press();
  };
  ExtractionWatch watch;
  watch.cancel = skip.flag();

  EXPECT_THROW(_safe_extract_zip(archive(), root(), {}, replace, nullptr, watch), Cancelled);
  const auto answered = skip.since_pressed();
  ASSERT_TRUE(skip.pressed());
  EXPECT_LT(answered, testing::SKIP_ANSWERED_WITHIN) << "the workers did not stop soon after the skip";
  EXPECT_EQ(new_prefix(), 5u);
  EXPECT_FALSE(testing::has_leftover_temporary(root()));
}

// A file that stays locked is retried and listed while the others are
// written; the files change place in archive order, progress only grows, and
// the version files, which would claim a build the installation holds only
// in part, stay as they are.
TEST_F(ExtractionPool, LockedFileIsListedWhileTheOthersAreWrittenInArchiveOrder) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "a locked file" : "no locked file");
    write_file(root() / "version.txt", "1.0");
    write_file(root() / "LiveServerClient" / "version.txt", "1.0");
    // First in the archive, and still last to change.
    publish({{"version.txt", "2.0"}, {"LiveServerClient/version.txt", "2.0"}});
    std::vector<std::string> replaced;
    FileReplacer replace = [&](const fs::path& temporary, const fs::path& destination) {
      const auto name = fs::relative(shown_path(destination), root()).generic_string();
      replaced.push_back(name);
      if (locked && name == member_name(9)) {
        throw fs::filesystem_error("locked", temporary, destination, std::make_error_code(std::errc::permission_denied));
      }
      replace_file_atomically(temporary, destination);
    };
    const std::array<std::chrono::milliseconds, 3> pauses{std::chrono::milliseconds(20), std::chrono::milliseconds(20),
                                                          std::chrono::milliseconds(20)};
    ExtractionWatch watch;
    watch.lock_retry_pauses = pauses;
    std::vector<std::uint64_t> progress;

    const auto listed = _safe_extract_zip(archive(), root(), [&](std::uint64_t done, std::uint64_t) {
      progress.push_back(done);
    }, replace, nullptr, watch);

    std::vector<std::string> expected;
    for (std::size_t i = 0; i < MEMBERS; ++i) {
      expected.push_back(member_name(i));
      if (locked && i == 9) expected.insert(expected.end(), 3, member_name(i));
    }
    if (!locked) {
      expected.push_back("version.txt");
      expected.push_back("LiveServerClient/version.txt");
    }
    EXPECT_THAT(replaced, ElementsAreArray(expected));
    EXPECT_EQ(listed, locked ? std::vector<std::string>{member_name(9)} : std::vector<std::string>{});
    for (std::size_t i = 0; i < MEMBERS; ++i) {
      EXPECT_EQ(read_file(root() / member_name(i)), locked && i == 9 ? "old 9" : new_content(i)) << i;
    }
    EXPECT_EQ(read_file(root() / "version.txt"), locked ? "1.0" : "2.0");
    EXPECT_EQ(read_file(root() / "LiveServerClient" / "version.txt"), locked ? "1.0" : "2.0");
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), MEMBERS + 2);
    EXPECT_FALSE(testing::has_leftover_temporary(root()));
  }
}

}  // namespace
}  // namespace tallemor
