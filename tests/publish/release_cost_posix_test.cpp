// tallemor_publish diff and pack --previous: what a player on one release
// fetches to reach the next. The lists are checked against each pair's
// known changes, the bytes against a reading of the archive's own bytes and
// against what the launcher really fetches from a loopback server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "archive_server.h"
#include "content_chunker.h"
#include "minisign_keys.h"
#include "program_run_posix.h"
#include "release_extension.h"
#include "small_member.h"
#include "temp_dir.h"
#include "update_check.h"
#include "zip_builder.h"
#include "zip_reader.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ProgramRun;
using testing::read_file;
using testing::run_program;
using testing::write_file;

// Bytes no compressor shrinks, so members are stored and their sizes known.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

// Where each member's local header lies and where the directory starts, read
// from the archive's bytes (its end record and central directory), not
// through the code under test.
struct Layout {
  std::uint64_t size = 0;
  std::uint64_t directory = 0;
  std::map<std::string, std::uint64_t> headers;
  std::map<std::string, std::uint64_t> compressed_sizes;
  std::map<std::string, std::uint64_t> data_offsets;  // where each member's stored bytes start
};

std::uint64_t little_endian(const std::string& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

Layout layout_of(const std::string& bytes) {
  Layout layout;
  layout.size = bytes.size();
  const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  EXPECT_NE(end, std::string::npos);
  const auto entries = little_endian(bytes, end + 10, 2);
  layout.directory = little_endian(bytes, end + 16, 4);
  std::size_t at = static_cast<std::size_t>(layout.directory);
  for (std::uint64_t i = 0; i < entries; ++i) {
    EXPECT_EQ(bytes.substr(at, 4), std::string("PK\x01\x02", 4));
    const auto name_length = little_endian(bytes, at + 28, 2);
    const auto extra = little_endian(bytes, at + 30, 2);
    const auto comment = little_endian(bytes, at + 32, 2);
    const std::string name = bytes.substr(at + 46, name_length);
    const std::uint64_t header = little_endian(bytes, at + 42, 4);
    layout.headers[name] = header;
    layout.compressed_sizes[name] = little_endian(bytes, at + 20, 4);
    const auto local = static_cast<std::size_t>(header);
    EXPECT_EQ(bytes.substr(local, 4), std::string("PK\x03\x04", 4));
    layout.data_offsets[name] = header + 30 + little_endian(bytes, local + 26, 2) + little_endian(bytes, local + 28, 2);
    at += 46 + name_length + extra + comment;
  }
  return layout;
}

// A run of the archive's bytes, from its first to past its last.
using Span = std::pair<std::uint64_t, std::uint64_t>;

// What the launcher reads in place: the last 128 KiB first (the directory
// with them here), the release's own members each from its header to the
// next member (from where libzip first reads it), each member to fetch
// from its header to the next, and each member built from chunks as its
// local header's fixed 30 bytes and the `chunk_spans` of the chunks it
// lacks; spans closer than 128 KiB fetched as one.
std::uint64_t expected_in_place(const Layout& layout, const std::vector<std::string>& fetched,
                                const std::map<std::string, std::vector<Span>>& chunk_spans = {}) {
  constexpr std::uint64_t TAIL = 128 * 1024, GAP = 128 * 1024;
  std::uint64_t held = layout.size - std::min<std::uint64_t>(layout.size, TAIL);
  held = std::min(held, layout.directory);
  std::uint64_t bytes = layout.size - held;
  std::vector<std::uint64_t> starts{layout.directory};
  for (const auto& [name, offset] : layout.headers) starts.push_back(offset);
  std::sort(starts.begin(), starts.end());
  const auto next = [&](std::uint64_t offset) { return *std::upper_bound(starts.begin(), starts.end(), offset); };
  for (const char* own : {".launcher_manifest.json", ".launcher_manifest.json.minisig", ".launcher_release.json"}) {
    const auto found = layout.headers.find(own);
    // libzip's first read of a member is its name and extra lengths, 26 bytes into the header.
    if (found != layout.headers.end() && found->second + 26 < held) bytes += next(found->second) - found->second - 26;
  }
  std::vector<Span> spans;
  for (const auto& name : fetched) {
    const std::uint64_t start = layout.headers.at(name);
    const std::uint64_t end = std::min(next(start), held);
    if (start < end) spans.emplace_back(start, end);
  }
  for (const auto& [name, member_spans] : chunk_spans) {
    if (layout.headers.at(name) < held) bytes += 30;
    for (const auto& [start, end] : member_spans) {
      if (start < std::min(end, held)) spans.emplace_back(start, std::min(end, held));
    }
  }
  std::sort(spans.begin(), spans.end());
  std::vector<Span> merged;
  for (const auto& span : spans) {
    if (!merged.empty() && span.first <= merged.back().second + GAP) {
      merged.back().second = std::max(merged.back().second, span.second);
    } else {
      merged.push_back(span);
    }
  }
  for (const auto& [start, end] : merged) bytes += end - start;
  return bytes;
}

// The chunk table the release extension of the archive in `file` holds for `name`.
ChunkTable table_in(const fs::path& file, const std::string& name) {
  const ZipReader archive(file);
  for (std::uint64_t index = 0; index < archive.member_count(); ++index) {
    if (archive.member_name(index) != RELEASE_EXTENSION_MEMBER) continue;
    const auto chunked = parse_release_extension(read_small_member(archive, index, "extension", 64 << 20)).chunked;
    if (chunked && chunked->find(name) != nullptr) return *chunked->find(name);
  }
  ADD_FAILURE() << "no chunk table for " << name;
  return {};
}

// What a launcher holding `old_file` fetches of member `name`, cut into
// chunks by `table`, worked out here: a chunk is at hand when the old file
// has one of its length and hash; the stored bytes of the others, neighbours
// together, as spans of the archive; nothing when it fetches the member whole
// (no chunk at hand, or more than half its stored bytes missing).
std::optional<std::vector<Span>> lacking_chunks(const Layout& layout, const std::string& name, const ChunkTable& table,
                                                const fs::path& old_file, std::size_t* missing_count) {
  std::set<std::pair<Blake2b256, std::uint64_t>> held;
  for (const auto& chunk : chunk_file(old_file)) held.insert({chunk.hash, chunk.length});
  const std::uint64_t data = layout.data_offsets.at(name);
  const std::uint64_t compressed = layout.compressed_sizes.at(name);
  std::vector<Span> spans;
  std::uint64_t missing = 0;
  *missing_count = 0;
  for (std::size_t i = 0; i < table.chunks.size(); ++i) {
    if (held.contains({table.chunks[i].hash, table.chunks[i].length})) continue;
    ++*missing_count;
    const std::uint64_t start = data + table.chunks[i].stored_offset;
    const std::uint64_t end = data + (i + 1 < table.chunks.size() ? table.chunks[i + 1].stored_offset : compressed);
    missing += end - start;
    if (!spans.empty() && spans.back().second == start) {
      spans.back().second = end;
    } else {
      spans.emplace_back(start, end);
    }
  }
  if (*missing_count == table.chunks.size() || missing * 2 > compressed) return std::nullopt;
  return spans;
}

std::string names_line(const std::string& what, const std::vector<std::string>& names) {
  std::string line = what + " " + std::to_string(names.size());
  const std::size_t shown = names.size() <= 10 ? names.size() : 5;
  for (std::size_t i = 0; i < shown; ++i) line += (i == 0 ? ": " : ", ") + names[i];
  if (shown < names.size()) line += " and " + std::to_string(names.size() - shown) + " more";
  return line + "\n";
}

std::string share_text(std::uint64_t part, std::uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

struct CostCase {
  const char* what;
  std::function<void(const fs::path& folder)> change;  // turns the old folder into the new one
  std::vector<std::string> added, changed, removed;
  std::uint64_t unchanged;
  std::vector<std::string> new_pack_options{};
};

class ReleaseCosts : public ::testing::Test {
 protected:
  ReleaseCosts() {
    const ProgramRun made = publish({"keygen", "--public-key", path("release.pub"), "--secret-key", path("release.key"),
                                     "--no-password"});
    EXPECT_EQ(made.exit_code, 0) << made.err;
  }

  ProgramRun publish(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TALLEMOR_PUBLISH);
    return run_program(arguments);
  }

  // The old release's folder: the first member lies far from the archive's
  // end, so what is fetched of it is not read with the end anyway.
  void make_old_folder(const fs::path& folder) {
    fs::remove_all(folder);
    write_file(folder / "a.txt", "alpha");
    write_file(folder / "big.pak", random_bytes(400000, 1));
    write_file(folder / "data/map.pak", random_bytes(150000, 2));
    write_file(folder / "readme.txt", "read me");
  }

  ProgramRun pack(const std::string& folder, const std::string& archive, const std::string& version,
                  const std::string& sequence, const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments{"pack",     path(folder), path(archive),         "--version",
                                       version,    "--sequence", sequence,              "--secret-key",
                                       path("release.key")};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return publish(arguments);
  }

  // Packs the old folder as old.zip and the case's new folder as new.zip,
  // the new one with the case's options and `more`; the new pack's run.
  ProgramRun pack_pair(const CostCase& item, const std::vector<std::string>& more = {}) {
    make_old_folder(dir / "old");
    EXPECT_EQ(pack("old", "old.zip", "1.0", "1").exit_code, 0);
    make_old_folder(dir / "new");
    item.change(dir / "new");
    std::vector<std::string> options = item.new_pack_options;
    options.insert(options.end(), more.begin(), more.end());
    return pack("new", "new.zip", "2.0", "2", options);
  }

  std::string expected_text(const CostCase& item, const std::string& new_archive) const {
    const std::string bytes = read_file(dir / new_archive);
    std::vector<std::string> fetched = item.added;
    fetched.insert(fetched.end(), item.changed.begin(), item.changed.end());
    const std::uint64_t in_place = expected_in_place(layout_of(bytes), fetched);
    return names_line("added", item.added) + names_line("changed", item.changed) +
           names_line("removed", item.removed) + "unchanged " + std::to_string(item.unchanged) + "\n" +
           "read in place: " + std::to_string(in_place) + " bytes, " + share_text(in_place, bytes.size()) +
           " of the archive\n" + "full download: " + std::to_string(bytes.size()) + " bytes\n";
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  // The bytes a player's launcher receives updating in place from a loopback
  // server, from an installation of `old_archive` to `new_archive`.
  std::uint64_t launcher_fetches(const std::string& old_archive, const std::string& new_archive) {
    const std::string key_line = public_key_line(parse_public_key(read_file(dir / "release.pub")));
    testing::ArchiveServer server;
    server.set_answer(testing::RangeAnswer::Honours);
    const fs::path launcher = dir / "player" / "launcher";
    const fs::path game = dir / "player" / "game";
    fs::remove_all(dir / "player");
    write_file(launcher / "launcher.properties",
               "gameDirectory=" + testing::properties_value(game) + "\nversionFileUrl=" + server.url("/version.txt") +
                   "\ngameArchiveUrl=" + server.url("/game.zip") + "\nupdatePublicKey=" + key_line + "\n");
    server.publish("1.0", {read_file(dir / old_archive), "\"old\"", ""});
    EXPECT_EQ(check_and_apply_update(launcher, nullptr).message, "Updated to 1.0.");
    server.publish("2.0", {read_file(dir / new_archive), "\"new\"", ""});
    server.reset_count();
    EXPECT_EQ(check_and_apply_update(launcher, nullptr).message, "Updated to 2.0.");
    return server.bytes_sent();
  }

  testing::TempDir dir;
};

std::vector<std::string> numbered(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("extra/f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
  return names;
}

const std::vector<CostCase>& cost_cases() {
  static const std::vector<CostCase> cases{
      {"unchanged", [](const fs::path&) {}, {}, {}, {}, 4},
      {"added", [](const fs::path& f) { write_file(f / "data/new.pak", random_bytes(60000, 3)); }, {"data/new.pak"}, {}, {}, 4},
      {"changed, same size", [](const fs::path& f) { write_file(f / "a.txt", "alphA"); }, {}, {"a.txt"}, {}, 3},
      {"changed, other size", [](const fs::path& f) { write_file(f / "big.pak", random_bytes(400001, 1)); },
       {}, {"big.pak"}, {}, 3},
      {"removed", [](const fs::path& f) { fs::remove(f / "readme.txt"); }, {}, {}, {"readme.txt"}, 3},
      {"renamed", [](const fs::path& f) { fs::create_directories(f / "docs"); fs::rename(f / "readme.txt", f / "docs/readme.txt"); },
       {"docs/readme.txt"}, {}, {"readme.txt"}, 3},
      {"many added",
       [](const fs::path& f) {
         for (const auto& name : numbered(12)) write_file(f / name, "extra " + name);
       },
       numbered(12), {}, {}, 4},
      {"changed, with a channel", [](const fs::path& f) { write_file(f / "data/map.pak", random_bytes(150000, 9)); },
       {}, {"data/map.pak"}, {}, 3, {"--channel", "test"}},
  };
  return cases;
}

// Each pair's lists as the launcher judges them, and the bytes read in place
// as the archive's own layout gives them; pack --previous prints the same.
TEST_F(ReleaseCosts, EachPairPrintsItsListsAndTheBytesReadInPlace) {
  for (const CostCase& item : cost_cases()) {
    SCOPED_TRACE(item.what);
    const ProgramRun packed = pack_pair(item, {"--previous", path("old.zip")});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    const std::string expected = expected_text(item, "new.zip");
    EXPECT_THAT(packed.out, ::testing::EndsWith("From '" + path("old.zip") + "' a player fetches:\n" + expected));

    const ProgramRun diff = publish({"diff", path("old.zip"), path("new.zip")});
    EXPECT_EQ(diff.exit_code, 0) << diff.err;
    EXPECT_EQ(diff.out, "From '" + path("old.zip") + "' to '" + path("new.zip") + "' a player fetches:\n" + expected);
  }
}

// The figure is what the launcher fetches: a player's installation of the
// old release, updated in place from a loopback server to the new one.
TEST_F(ReleaseCosts, ReadInPlaceIsWhatTheLauncherFetches) {
  for (const CostCase& item : cost_cases()) {
    SCOPED_TRACE(item.what);
    ASSERT_EQ(pack_pair(item).exit_code, 0);
    const ProgramRun diff = publish({"diff", path("old.zip"), path("new.zip")});
    ASSERT_EQ(diff.exit_code, 0) << diff.err;
    const auto at = diff.out.find("read in place: ");
    ASSERT_NE(at, std::string::npos);
    const std::uint64_t printed = std::stoull(diff.out.substr(at + 15));
    EXPECT_EQ(launcher_fetches("old.zip", "new.zip"), printed);
  }
}

struct ChunkedCase {
  const char* what;
  std::function<std::string()> old_content;
  std::function<std::string(std::string)> new_content;  // from the old
  // Expected: the launcher builds it from at most this many fetched chunks;
  // 0: it fetches the member whole.
  std::size_t chunks_fetched_at_most;
};

constexpr std::size_t MiB = 1 << 20;

const std::vector<ChunkedCase>& chunked_cases() {
  static const std::vector<ChunkedCase> cases{
      {"stored, a few bytes overwritten", [] { return testing::patterned_bytes(12 * MiB, 11); },
       [](std::string content) {
         content.replace(6 * MiB, 16, std::string(16, 'x'));
         return content;
       },
       2},
      {"Deflated, a few bytes inserted", [] { return testing::compressible_bytes(12 * MiB, 12); },
       [](std::string content) { return content.insert(5 * MiB, "a few bytes more "); }, 2},
      // Below 8 MiB the old release has no table: the old content is cut as
      // the launcher cuts the installed file.
      {"grown past the chunking threshold", [] { return testing::patterned_bytes(7 * MiB, 13); },
       [](std::string content) { return content + testing::patterned_bytes(2 * MiB, 14); }, 12},
      // Most of its chunks are new: the launcher fetches it whole.
      {"rewritten for the most part", [] { return testing::patterned_bytes(12 * MiB, 15); },
       [](std::string content) { return testing::patterned_bytes(8 * MiB, 16) + content.substr(8 * MiB); }, 0},
  };
  return cases;
}

// A changed file cut into chunks counts the stored bytes of the chunks the
// player's copy lacks (and its local header's fixed part, which tells where
// they start), or the member whole when the launcher would fetch it whole;
// diff and pack --previous print it, and it is what the launcher fetches.
TEST_F(ReleaseCosts, AChangedLargeFileCountsTheChunksThePlayersCopyLacks) {
  for (const ChunkedCase& item : chunked_cases()) {
    SCOPED_TRACE(item.what);
    const std::string old_content = item.old_content();
    for (const char* folder : {"old", "new"}) {
      fs::remove_all(dir / folder);
      write_file(dir / folder / "a.txt", "alpha");
      write_file(dir / folder / "data/world.pak", old_content);
    }
    write_file(dir / "new/data/world.pak", item.new_content(old_content));
    ASSERT_EQ(pack("old", "old.zip", "1.0", "1").exit_code, 0);
    const ProgramRun packed = pack("new", "new.zip", "2.0", "2", {"--previous", path("old.zip")});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;

    const std::string bytes = read_file(dir / "new.zip");
    const Layout layout = layout_of(bytes);
    std::size_t missing = 0;
    const auto spans = lacking_chunks(layout, "data/world.pak", table_in(dir / "new.zip", "data/world.pak"),
                                      dir / "old/data/world.pak", &missing);
    // The fixture changes what it means to.
    ASSERT_EQ(spans.has_value(), item.chunks_fetched_at_most > 0);
    const std::uint64_t whole = expected_in_place(layout, {"data/world.pak"});
    std::uint64_t expected = whole;
    if (spans) {
      EXPECT_GE(missing, 1u);
      EXPECT_LE(missing, item.chunks_fetched_at_most);
      expected = expected_in_place(layout, {}, {{"data/world.pak", *spans}});
      EXPECT_LT(expected, whole);
    }
    const std::string text = "added 0\nchanged 1: data/world.pak\nremoved 0\nunchanged 1\nread in place: " +
                             std::to_string(expected) + " bytes, " + share_text(expected, bytes.size()) +
                             " of the archive\nfull download: " + std::to_string(bytes.size()) + " bytes\n";
    EXPECT_THAT(packed.out, ::testing::EndsWith("From '" + path("old.zip") + "' a player fetches:\n" + text));
    const ProgramRun diff = publish({"diff", path("old.zip"), path("new.zip")});
    EXPECT_EQ(diff.exit_code, 0) << diff.err;
    EXPECT_EQ(diff.out, "From '" + path("old.zip") + "' to '" + path("new.zip") + "' a player fetches:\n" + text);

    EXPECT_EQ(launcher_fetches("old.zip", "new.zip"), expected);
  }
}

// The launcher's rule decides "changed": a file forged to the new member's
// size and CRC-32 is changed for a signed release (judged by its hash) and
// unchanged for an unsigned one.
TEST_F(ReleaseCosts, ChangedIsJudgedAsTheLauncherJudgesAFile) {
  make_old_folder(dir / "new");
  ASSERT_EQ(pack("new", "signed.zip", "2.0", "2").exit_code, 0);
  const std::string forged = testing::with_crc32_of("alpha", "A");
  ASSERT_EQ(forged.size(), 5u);
  ASSERT_NE(forged, "alpha");
  const std::vector<testing::ZipEntry> old_members{{"a.txt", forged},
                                                   {"big.pak", random_bytes(400000, 1), true},
                                                   {"data/map.pak", random_bytes(150000, 2), true},
                                                   {"readme.txt", "read me"}};
  testing::write_zip(dir / "forged.zip", old_members);
  auto real = old_members;
  real[0].content = "alpha";
  testing::write_zip(dir / "unsigned.zip", real);

  const ProgramRun to_signed = publish({"diff", path("forged.zip"), path("signed.zip")});
  EXPECT_EQ(to_signed.exit_code, 0) << to_signed.err;
  EXPECT_THAT(to_signed.out, HasSubstr("\nchanged 1: a.txt\nremoved 0\nunchanged 3\n"));
  const ProgramRun to_unsigned = publish({"diff", path("forged.zip"), path("unsigned.zip")});
  EXPECT_EQ(to_unsigned.exit_code, 0) << to_unsigned.err;
  EXPECT_THAT(to_unsigned.out, HasSubstr("\nchanged 0\nremoved 0\nunchanged 4\n"));
  // An unsigned archive has no members of its own to read in place.
  const auto layout = layout_of(read_file(dir / "unsigned.zip"));
  EXPECT_THAT(to_unsigned.out, HasSubstr("read in place: " + std::to_string(expected_in_place(layout, {})) + " bytes"));
}

TEST_F(ReleaseCosts, ArchivesThatCantBeReadFailTheCommand) {
  make_old_folder(dir / "game");
  ASSERT_EQ(pack("game", "good.zip", "1.0", "1").exit_code, 0);
  write_file(dir / "junk.zip", "not an archive");
  for (const auto& arguments : {std::vector<std::string>{"diff", path("junk.zip"), path("good.zip")},
                                std::vector<std::string>{"diff", path("good.zip"), path("missing.zip")}}) {
    const ProgramRun run = publish(arguments);
    EXPECT_EQ(run.exit_code, 1) << run.out;
  }
  EXPECT_EQ(publish({"diff", path("good.zip")}).exit_code, 2);
  // A previous release that can't be read stops pack before it writes anything.
  const ProgramRun packed = pack("game", "next.zip", "2.0", "2", {"--previous", path("junk.zip")});
  EXPECT_EQ(packed.exit_code, 1);
  EXPECT_FALSE(fs::exists(dir / "next.zip"));
}

// The previous release may be the very file the new one replaces.
TEST_F(ReleaseCosts, PackComparesWithThePreviousReleaseItReplaces) {
  make_old_folder(dir / "game");
  ASSERT_EQ(pack("game", "latest.zip", "1.0", "1").exit_code, 0);
  const std::string old_bytes = read_file(dir / "latest.zip");
  write_file(dir / "game/a.txt", "alphA");
  const ProgramRun packed = pack("game", "latest.zip", "2.0", "2", {"--previous", path("latest.zip")});
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_THAT(packed.out, HasSubstr("added 0\nchanged 1: a.txt\nremoved 0\nunchanged 3\n"));
  EXPECT_NE(read_file(dir / "latest.zip"), old_bytes);
}

}  // namespace
}  // namespace tallemor
