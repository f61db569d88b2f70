// Block-level updates: a signed release packed by the publisher, read in
// place, whose large file changed a little. The installed file's chunks are
// found again and only the missing chunks' stored bytes travel (counted by
// the loopback server); a chunk that is not what its signed table lists, a
// connection lost for good, a damaged installed file, a launcher killed
// mid-build, a Skip and an archive replaced mid-chunk each end as they must.

#ifdef TALLEMOR_PUBLISH

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <thread>
#include <fcntl.h>

#include "archive_server.h"
#include "chunk_table.h"
#include "content_chunker.h"
#include "defaults.h"
#include "launcher_files.h"
#include "minisign_signature.h"
#include "program_run_posix.h"
#include "release_extension.h"
#include "release_manifest.h"
#include "repair.h"
#include "temp_dir.h"
#include "timed_skip.h"
#include "tree_listing.h"
#include "update_check.h"
#include "zip_builder.h"
#include "zip_reader.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::read_file;
using testing::RangeAnswer;
using testing::write_file;

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
constexpr const char* LARGE = "data/world.pak";
// What an update reads besides the chunks: the archive's last 128 KiB, the
// manifest, its signature and the extension, a local header, the version file.
constexpr std::uint64_t OVERHEAD_ALLOWANCE = 128 * KiB + 64 * KiB;

enum class Kind { Deflated, Stored };
void PrintTo(Kind kind, std::ostream* out) { *out << (kind == Kind::Deflated ? "Deflated" : "Stored"); }

std::string content_of(Kind kind, std::size_t size, unsigned seed) {
  return kind == Kind::Deflated ? testing::compressible_bytes(size, seed) : testing::patterned_bytes(size, seed);
}

std::uint16_t u16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Where the member's stored bytes start, read from the archive's own bytes.
std::uint64_t data_offset_of(const std::string& archive, const std::string& name) {
  for (std::size_t at = 0; at + 30 + name.size() <= archive.size(); ++at) {
    if (archive.compare(at, 4, std::string("PK\3\4", 4)) == 0 && u16(archive, at + 26) == name.size() &&
        archive.compare(at + 30, name.size(), name) == 0) {
      return at + 30 + name.size() + u16(archive, at + 28);
    }
  }
  ADD_FAILURE() << name << " has no local header";
  return 0;
}

// A release as the publisher packed it, with what the tests reckon with.
struct Packed {
  std::string bytes;
  ChunkTable table;
  ZipMemberStat stat;
  std::uint64_t data_offset = 0;

  // The stored bytes of the chunks whose content `installed` lacks.
  std::uint64_t missing_stored_bytes(const std::string& installed) const {
    ChunkHasher hasher;
    hasher.feed(std::span(reinterpret_cast<const std::uint8_t*>(installed.data()), installed.size()));
    std::set<std::pair<Blake2b256, std::uint64_t>> held;
    for (const auto& chunk : hasher.finish()) held.insert({chunk.hash, chunk.length});
    std::uint64_t missing = 0;
    for (std::size_t i = 0; i < table.chunks.size(); ++i) {
      if (held.contains({table.chunks[i].hash, table.chunks[i].length})) continue;
      const std::uint64_t end = i + 1 < table.chunks.size() ? table.chunks[i + 1].stored_offset : stat.compressed_size;
      missing += end - table.chunks[i].stored_offset;
    }
    return missing;
  }
  // Where chunk `index`'s stored bytes lie in the archive.
  std::pair<std::uint64_t, std::uint64_t> stored_span(std::size_t index) const {
    const std::uint64_t end =
        index + 1 < table.chunks.size() ? table.chunks[index + 1].stored_offset : stat.compressed_size;
    return {data_offset + table.chunks[index].stored_offset, end - table.chunks[index].stored_offset};
  }
};

class ChunkedUpdateFixture : public ::testing::Test {
 protected:
  ChunkedUpdateFixture() {
    fs::create_directories(launcher());
    const auto keygen = testing::run_program({publisher(), "keygen", "--public-key", (dir_ / "k.pub").string(),
                                              "--secret-key", (dir_ / "k.key").string(), "--no-password"});
    EXPECT_EQ(keygen.exit_code, 0) << keygen.err;
    const std::string pub = read_file(dir_ / "k.pub");
    const auto line_start = pub.find('\n') + 1;
    key_line_ = pub.substr(line_start, pub.find('\n', line_start) - line_start);
    write_file(launcher() / "launcher.properties",
               "gameDirectory=" + testing::properties_value(install()) + "\nversionFileUrl=" +
                   server_.url("/version.txt") + "\ngameArchiveUrl=" + server_.url("/game.zip") +
                   "\nupdatePublicKey=" + key_line_ + "\n");
    seams_.pause_before_retry = [](std::chrono::seconds, const http::CancelFlag*) {};
  }

  static std::string publisher() { return TALLEMOR_PUBLISH; }
  fs::path launcher() const { return dir_ / "launcher"; }
  fs::path install() const { return dir_ / "install"; }

  // Packs a game folder holding `large` and the version file of `version`
  // (the sequence number too, unless given).
  Packed pack(const std::string& large, int version, int sequence = 0) {
    if (sequence == 0) sequence = version;
    const fs::path game = dir_ / ("game" + std::to_string(sequence));
    write_file(game / LARGE, large);
    write_file(game / "version.txt", std::to_string(version) + ".0");
    const fs::path archive = dir_ / ("release" + std::to_string(sequence) + ".zip");
    const auto run = testing::run_program({publisher(), "pack", game.string(), archive.string(), "--version",
                                           std::to_string(version) + ".0", "--sequence", std::to_string(sequence),
                                           "--secret-key", (dir_ / "k.key").string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    Packed packed;
    packed.bytes = read_file(archive);
    const ZipReader reader(archive);
    for (std::uint64_t i = 0; i < reader.member_count(); ++i) {
      if (reader.member_name(i) == LARGE) packed.stat = reader.member_stat(i);
      if (reader.member_name(i) != RELEASE_EXTENSION_MEMBER) continue;
      std::string text(static_cast<std::size_t>(reader.member_stat(i).size), '\0');
      auto member = reader.open_member(i);
      for (std::size_t at = 0; at < text.size();) at += member.read(text.data() + at, text.size() - at);
      const ReleaseExtension extension = parse_release_extension(text);
      EXPECT_TRUE(extension.chunked.has_value());
      if (extension.chunked && extension.chunked->find(LARGE)) packed.table = *extension.chunked->find(LARGE);
    }
    EXPECT_FALSE(packed.table.chunks.empty());
    packed.data_offset = data_offset_of(packed.bytes, LARGE);
    return packed;
  }

  UpdateResult update(const std::string& archive, int version) {
    server_.publish(std::to_string(version) + ".0", {archive, "\"" + std::to_string(++published_) + "\"", ""});
    server_.reset_count();
    return check_and_apply_update(launcher(), nullptr, seams_);
  }
  // Publishes `archive` as `version`, and the player skips its update once
  // the server stalls at `offset`.
  void skip_while_stalled_at(std::uint64_t offset, const std::string& archive, int version) {
    server_.stall_at(offset, 1);
    testing::TimedSkip skip;
    UpdateProgress progress;
    progress.skip = skip.flag();
    std::jthread player([&](std::stop_token stop) {
      while (!stop.stop_requested() && !server_.stalling()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      skip.press();
    });
    server_.publish(std::to_string(version) + ".0", {archive, "\"skipped\"", ""});
    const UpdateResult skipped = check_and_apply_update(launcher(), &progress, seams_);
    player.request_stop();
    player.join();
    EXPECT_TRUE(skipped.skipped);
    EXPECT_TRUE(server_.stalling());
  }
  RepairResult repair() {
    server_.reset_count();
    return repair_installation(launcher(), nullptr, seams_);
  }

  // The first release, installed whole: nothing of it is at hand yet.
  void install_first(const Packed& first) {
    const UpdateResult result = update(first.bytes, 1);
    ASSERT_TRUE(result.ok) << result.message;
  }

  void expect_installed(const std::string& large, int version) {
    EXPECT_TRUE(read_file(install() / LARGE) == large) << "the large file is not the release's";
    EXPECT_EQ(read_file(install() / "version.txt"), std::to_string(version) + ".0");
    EXPECT_FALSE(testing::has_leftover_temporary(install()));
  }

  testing::TempDir dir_;
  testing::ArchiveServer server_;
  UpdateSeams seams_;
  std::string key_line_;
  int published_ = 0;
};

// How the large file changes from the first release to the second.
struct Change {
  const char* name;
  std::function<std::string(const std::string&, Kind)> apply;
};
void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

std::string changed_in_the_middle(const std::string& before, Kind kind) {
  std::string after = before;
  after.replace(after.size() / 2, MiB, content_of(kind, MiB, 77));
  return after;
}

class ChunkedUpdate : public ChunkedUpdateFixture, public ::testing::WithParamInterface<std::tuple<Change, Kind>> {};

TEST_P(ChunkedUpdate, TheFileEndsExactAndOnlyItsMissingChunksTravel) {
  const auto& [change, kind] = GetParam();
  const std::string before = content_of(kind, 20 * MiB + 4321, 3);
  const std::string after = change.apply(before, kind);
  const Packed first = pack(before, 1);
  const Packed second = pack(after, 2);
  install_first(first);

  const UpdateResult result = update(second.bytes, 2);
  ASSERT_TRUE(result.ok) << result.message;
  expect_installed(after, 2);
  const std::uint64_t missing = second.missing_stored_bytes(before);
  const std::uint64_t sent = server_.bytes_sent();
  RecordProperty("member_stored_bytes", std::to_string(second.stat.compressed_size));
  RecordProperty("missing_chunk_bytes", std::to_string(missing));
  RecordProperty("bytes_sent", std::to_string(sent));
  EXPECT_GT(missing, 0u);
  EXPECT_GE(sent, missing);
  EXPECT_LE(sent, missing + OVERHEAD_ALLOWANCE);
  // A few chunks, not the member.
  EXPECT_LT(missing, second.stat.compressed_size / 4);

  // The record vouches for the file built: the next check fetches nothing of it.
  const UpdateResult again = check_and_apply_update(launcher(), nullptr, seams_);
  EXPECT_TRUE(again.ok) << again.message;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChunkedUpdate,
    ::testing::Combine(
        ::testing::Values(Change{"OneMiBChangedInTheMiddle", changed_in_the_middle},
                          Change{"AnInsertionNearTheStart",
                                 [](const std::string& before, Kind kind) {
                                   std::string after = before;
                                   after.insert(5000, content_of(kind, 1000, 78));
                                   return after;
                                 }}),
        ::testing::Values(Kind::Deflated, Kind::Stored)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Kind::Deflated ? "Deflated" : "Stored");
    });

class ChunkedUpdateKinds : public ChunkedUpdateFixture, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    before_ = content_of(GetParam(), 16 * MiB + 99, 5);
    after_ = changed_in_the_middle(before_, GetParam());
    first_ = pack(before_, 1);
    second_ = pack(after_, 2);
    install_first(first_);
  }
  // The first chunk of the second release the installed file lacks.
  std::size_t first_missing_chunk() const {
    ChunkHasher hasher;
    hasher.feed(std::span(reinterpret_cast<const std::uint8_t*>(before_.data()), before_.size()));
    std::set<Blake2b256> held;
    for (const auto& chunk : hasher.finish()) held.insert(chunk.hash);
    for (std::size_t i = 0; i < second_.table.chunks.size(); ++i) {
      if (!held.contains(second_.table.chunks[i].hash)) return i;
    }
    ADD_FAILURE() << "no chunk is missing";
    return 0;
  }
  // Nothing of the second release is in the installation, and nothing claims it.
  void expect_first_release_whole() {
    expect_installed(before_, 1);
    EXPECT_NE(read_file(launcher() / std::string(UPDATER_VERSION_MARKER)), "2.0");
  }

  std::string before_, after_;
  Packed first_, second_;
};

// The hostile server: the bytes it sends for a chunk are not the chunk the
// signed table lists.
TEST_P(ChunkedUpdateKinds, AChunkThatIsNotItsHashFailsTheUpdateWithNothingReplaced) {
  const auto [offset, length] = second_.stored_span(first_missing_chunk());
  std::string tampered = second_.bytes;
  tampered[static_cast<std::size_t>(offset + length / 2)] ^= 0x20;

  const UpdateResult result = update(tampered, 2);
  EXPECT_FALSE(result.ok);
  if (GetParam() == Kind::Stored) {
    EXPECT_THAT(result.message, HasSubstr("'data/world.pak' arrived with other content than its signed chunk table lists"));
  } else {
    // Inflating may already find the bytes damaged.
    EXPECT_THAT(result.message, HasSubstr("data/world.pak"));
  }
  expect_first_release_whole();
  // The bytes as published still update.
  const UpdateResult honest = update(second_.bytes, 2);
  ASSERT_TRUE(honest.ok) << honest.message;
  expect_installed(after_, 2);
}

TEST_P(ChunkedUpdateKinds, AConnectionLostForGoodMidChunkLeavesEveryFileWholeAndTheNextUpdateFinishes) {
  const auto [offset, length] = second_.stored_span(first_missing_chunk());
  server_.cut_at(offset + length / 2, 1000);
  const UpdateResult cut = update(second_.bytes, 2);
  EXPECT_FALSE(cut.ok);
  EXPECT_LT(server_.cuts_left(), 1000);
  expect_first_release_whole();

  server_.cut_at(0, 0);
  const UpdateResult result = update(second_.bytes, 2);
  ASSERT_TRUE(result.ok) << result.message;
  expect_installed(after_, 2);
  EXPECT_LE(server_.bytes_sent(), second_.missing_stored_bytes(before_) + OVERHEAD_ALLOWANCE);
}

// The player's Skip while a chunk is on its way: every file stays whole.
TEST_P(ChunkedUpdateKinds, ASkipMidChunkLeavesEveryFileWholeAndTheNextUpdateFinishes) {
  const auto [offset, length] = second_.stored_span(first_missing_chunk());
  skip_while_stalled_at(offset + length / 2, second_.bytes, 2);
  expect_first_release_whole();

  const UpdateResult result = update(second_.bytes, 2);
  ASSERT_TRUE(result.ok) << result.message;
  expect_installed(after_, 2);
}

// Other bytes than the archive's first answer described: the archive
// replaced on the server while a chunk is on its way. Nothing of the two is
// mixed; the update downloads the new archive whole and installs it.
TEST_P(ChunkedUpdateKinds, AnArchiveReplacedMidChunkIsDownloadedWholeAndNothingIsMixed) {
  std::string third_content = after_;
  third_content.insert(third_content.size() / 4, content_of(GetParam(), 3000, 79));
  const Packed third = pack(third_content, 2, 3);
  const auto [offset, length] = second_.stored_span(first_missing_chunk());
  server_.cut_at(offset + length / 2, 1);
  server_.publish_at_cut({third.bytes, "\"third\"", ""});

  const UpdateResult result = update(second_.bytes, 2);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(server_.cuts_left(), 0);
  EXPECT_EQ(server_.whole_gets(), 1);
  expect_installed(third_content, 2);
}

// A release installed where its large file is not yet (or holds nothing of
// it): the file is written whole from its stored bytes, its chunks inflated
// and checked on several threads at once.
class ChunkedFreshInstall : public ChunkedUpdateFixture, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    content_ = content_of(GetParam(), 20 * MiB + 777, 9);
    packed_ = pack(content_, 1);
    // Nothing of the release at hand: not one chunk to build from.
    write_file(install() / LARGE, "an older file");
  }
  void expect_nothing_installed() {
    EXPECT_EQ(read_file(install() / LARGE), "an older file");
    EXPECT_FALSE(fs::exists(install() / "version.txt"));
    EXPECT_FALSE(testing::has_leftover_temporary(install()));
  }
  std::string content_;
  Packed packed_;
};

TEST_P(ChunkedFreshInstall, TheFileComesOutExact) {
  ASSERT_GE(packed_.table.chunks.size(), 8u);
  const UpdateResult result = update(packed_.bytes, 1);
  ASSERT_TRUE(result.ok) << result.message;
  expect_installed(content_, 1);
}

// The hostile server: the third chunk's stored bytes are not what the signed table lists.
TEST_P(ChunkedFreshInstall, AThirdChunkOtherThanItsHashFailsWithNothingReplaced) {
  const auto [offset, length] = packed_.stored_span(2);
  std::string tampered = packed_.bytes;
  tampered[static_cast<std::size_t>(offset + length / 2)] ^= 0x20;

  const UpdateResult result = update(tampered, 1);
  EXPECT_FALSE(result.ok);
  const TableChunk& third = packed_.table.chunks[2];
  if (GetParam() == Kind::Stored) {
    EXPECT_THAT(result.message, HasSubstr("'data/world.pak' arrived with other content than its signed chunk table lists at bytes " +
                                          std::to_string(third.offset) + " to " +
                                          std::to_string(third.offset + third.length) + "."));
  } else {
    // Inflating may already find the bytes damaged.
    EXPECT_THAT(result.message, HasSubstr("data/world.pak"));
  }
  expect_nothing_installed();
}

// The player's Skip while chunks are inflated: the stored bytes stall in
// the sixth chunk, with the chunks before it handed to the workers.
TEST_P(ChunkedFreshInstall, ASkipWhileChunksAreInflatedLeavesNothingBehind) {
  const auto [offset, length] = packed_.stored_span(5);
  skip_while_stalled_at(offset + length / 2, packed_.bytes, 1);
  expect_nothing_installed();

  const UpdateResult result = update(packed_.bytes, 1);
  ASSERT_TRUE(result.ok) << result.message;
  expect_installed(content_, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChunkedFreshInstall, ::testing::Values(Kind::Deflated, Kind::Stored),
                         [](const auto& info) { return info.param == Kind::Deflated ? "Deflated" : "Stored"; });

#ifdef TALLEMOR_UPDATE_PROBE
// A launcher killed while it builds the new file beside the old: the old one
// stays whole, and the next start removes the copy and finishes.
TEST_P(ChunkedUpdateKinds, ALauncherKilledMidBuildLeavesTheOldFileWholeAndTheNextUpdateFinishes) {
  const auto [offset, length] = second_.stored_span(first_missing_chunk());
  server_.stall_at(offset + length / 2, 1);
  server_.publish("2.0", {second_.bytes, "\"killed\"", ""});
  const fs::path copy = install() / (std::string(LARGE) + ".update_tmp");
  const pid_t child = fork();
  if (child == 0) {
    const int out = ::open((dir_ / "probe.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    execl(TALLEMOR_UPDATE_PROBE, TALLEMOR_UPDATE_PROBE, launcher().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  // Killed once it waits for the chunk's bytes with its copy begun.
  while (!(server_.stalling() && fs::exists(copy))) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << read_file(dir_ / "probe.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(read_file(install() / LARGE) == before_);
  EXPECT_EQ(read_file(install() / "version.txt"), "1.0");

  const UpdateResult result = update(second_.bytes, 2);
  ASSERT_TRUE(result.ok) << result.message;
  expect_installed(after_, 2);
}
#endif

// The record keeps the chunks of the file written, so the next update doesn't
// read it to cut it again. Shown by bytes changed behind the record's back
// (size and time kept) in a chunk the new release shares: trusted, they fail
// the build; the record then stops vouching, and the next update cuts the
// file from its bytes and fetches that chunk too.
TEST_P(ChunkedUpdateKinds, TheRecordsChunksSpareReadingTheFileAndAreForgottenWhenTheyLie) {
  const fs::path file = install() / LARGE;
  const auto when = fs::last_write_time(file);
  std::string touched = before_;
  touched[10] ^= 0x5a;
  write_file(file, touched);
  fs::last_write_time(file, when);

  const UpdateResult trusted = update(second_.bytes, 2);
  EXPECT_FALSE(trusted.ok);
  EXPECT_THAT(trusted.message, HasSubstr("'data/world.pak' changed on disk while the update read it"));
  EXPECT_TRUE(read_file(file) == touched);

  const UpdateResult result = update(second_.bytes, 2);
  ASSERT_TRUE(result.ok) << result.message;
  expect_installed(after_, 2);
  EXPECT_LE(server_.bytes_sent(), second_.missing_stored_bytes(touched) + OVERHEAD_ALLOWANCE);
}

TEST_P(ChunkedUpdateKinds, ARepairOfADamagedChunkFetchesAboutThatChunk) {
  ASSERT_TRUE(update(second_.bytes, 2).ok);
  std::string damaged = after_;
  for (std::size_t i = 0; i < 16; ++i) damaged[after_.size() / 3 + i] ^= 0x5a;
  write_file(install() / LARGE, damaged);

  const RepairResult result = repair();
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "Repaired 1 of 2 game files.");
  expect_installed(after_, 2);
  const std::uint64_t missing = second_.missing_stored_bytes(damaged);
  RecordProperty("member_stored_bytes", std::to_string(second_.stat.compressed_size));
  RecordProperty("bytes_sent", std::to_string(server_.bytes_sent()));
  EXPECT_GT(missing, 0u);
  // The damage lies in one chunk, or two when it moved a boundary.
  std::uint64_t largest_two = 0;
  std::vector<std::uint64_t> sizes;
  for (std::size_t i = 0; i < second_.table.chunks.size(); ++i) sizes.push_back(second_.stored_span(i).second);
  std::sort(sizes.rbegin(), sizes.rend());
  largest_two = sizes.at(0) + sizes.at(1);
  EXPECT_LE(missing, largest_two);
  EXPECT_LE(server_.bytes_sent(), missing + OVERHEAD_ALLOWANCE);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChunkedUpdateKinds, ::testing::Values(Kind::Deflated, Kind::Stored),
                         [](const auto& info) { return info.param == Kind::Deflated ? "Deflated" : "Stored"; });

}  // namespace
}  // namespace tallemor

#endif
