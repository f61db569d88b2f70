// A release whose large files the publisher cut into chunks (Deflate flushed
// at every boundary, chunk tables in the release extension) is installed by
// the update as it is today, read in place and downloaded whole; a release
// whose tables lie about their members is refused before anything is written.

#ifdef TALLEMOR_PUBLISH

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive_server.h"
#include "chunk_table.h"
#include "content_chunker.h"
#include "minisign_signature.h"
#include "program_run_posix.h"
#include "release_extension.h"
#include "release_manifest.h"
#include "temp_dir.h"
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

// How the archive reaches the launcher: Ranged has the server honour range requests, Full has it
// ignore them, so the whole archive is sent.
enum class Path { Ranged, Full };

// Both suites share this layout under one temporary folder: game is the content to publish,
// install holds release 1, and launcher holds the properties. A test calls configure(), directly
// or through packed_release(), before run(), because the update takes its folders, addresses and
// key from those properties.
class ChunkedReleaseFixture : public ::testing::Test {
 protected:
  ChunkedReleaseFixture() {
    fs::create_directories(launcher());
    write_file(install() / "a.txt", "alpha, release 1");
    // Just above the publisher's 8 MiB: one file Deflate halves, one it can't shrink.
    write_file(dir_ / "game/a.txt", "alpha, release 2");
    // 10,498,105 bytes here and 9,437,191 below, both over 8 MiB (8,388,608) and neither a whole
    // number of MiB.
    write_file(dir_ / "game/data/world.pak", testing::compressible_bytes((10u << 20) + 12345, 4));
    write_file(dir_ / "game/data/noise.pak", testing::patterned_bytes((9u << 20) + 7, 5));
  }

  fs::path launcher() const { return dir_ / "launcher"; }
  fs::path install() const { return dir_ / "install"; }

  // The parameter hides the free function public_key_line() inside this body; callers pass the
  // finished line.
  void configure(const std::string& public_key_line) {
    write_file(launcher() / "launcher.properties",
               "gameDirectory=" + testing::properties_value(install()) + "\nversionFileUrl=" +
                   server_.url("/version.txt") + "\ngameArchiveUrl=" + server_.url("/game.zip") +
                   "\nupdatePublicKey=" + public_key_line + "\n");
  }

  // Packed by the publisher, as operators do.
  std::string packed_release() {
    const std::string publish = TALLEMOR_PUBLISH;
    const auto keygen = testing::run_program({publish, "keygen", "--public-key", (dir_ / "k.pub").string(),
                                              "--secret-key", (dir_ / "k.key").string(), "--no-password"});
    // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros return without a value and can't
    // be used in a function that returns a string.
    EXPECT_EQ(keygen.exit_code, 0) << keygen.err;
    const auto pack = testing::run_program({publish, "pack", (dir_ / "game").string(), (dir_ / "release.zip").string(),
                                            "--version", "2.0", "--sequence", "3", "--secret-key",
                                            (dir_ / "k.key").string()});
    EXPECT_EQ(pack.exit_code, 0) << pack.err;
    const std::string pub = read_file(dir_ / "k.pub");
    // The key is the second line of the file: for "note\nKEY\n" line_start is 5, the next line
    // break is at 8, and substr(5, 3) gives KEY. Without a final line break find() returns npos,
    // and substr() simply runs to the end of the text.
    const auto line_start = pub.find('\n') + 1;
    configure(pub.substr(line_start, pub.find('\n', line_start) - line_start));
    return read_file(dir_ / "release.zip");
  }

  UpdateResult run(const std::string& archive, Path path) {
    server_.set_answer(path == Path::Ranged ? RangeAnswer::Honours : RangeAnswer::IgnoresRanges);
    server_.publish("2.0", {archive, "\"1\"", ""});
    return check_and_apply_update(launcher(), nullptr);
  }

  testing::TempDir dir_;
  testing::ArchiveServer server_;
};

class ChunkedRelease : public ChunkedReleaseFixture, public ::testing::WithParamInterface<Path> {};

TEST_P(ChunkedRelease, APublishedReleaseWithChunkedFilesInstallsExactly) {
  const std::string archive = packed_release();
  {
    // What the launcher of today reads: large members chunked, one Deflated.
    const ZipReader reader(dir_ / "release.zip");
    // Stays false when the member is missing too, so the check below covers both its presence and
    // its method; 8 is Deflate in the ZIP format.
    bool deflated = false;
    for (std::uint64_t i = 0; i < reader.member_count(); ++i) {
      if (reader.member_name(i) == "data/world.pak") deflated = reader.member_stat(i).compression == 8;
    }
    EXPECT_TRUE(deflated);
  }
  const UpdateResult result = run(archive, GetParam());
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "Updated to 2.0.");
  // Compared inside EXPECT_TRUE so that a mismatch prints the file's name and not megabytes of
  // binary content.
  for (const char* name : {"a.txt", "data/world.pak", "data/noise.pak"}) {
    EXPECT_TRUE(read_file(install() / name) == read_file(dir_ / "game" / name)) << name;
  }
  // The extension travels as a member of the archive but must not land among the installed files.
  EXPECT_FALSE(fs::exists(install() / std::string(RELEASE_EXTENSION_MEMBER)));
}

// A release signed like any other whose extension holds `chunked`.
std::string release_with_tables(const std::vector<testing::ZipEntry>& files, const ChunkedFiles& chunked,
                                const SecretKey& key) {
  // Built from the inside out: the manifest lists the extension's size and hash, and the signature
  // covers the manifest's text. A false table therefore still comes with matching hashes and a
  // valid signature, and only a check of the table itself can refuse the release.
  const std::string extension = serialise_release_extension({.channel = {}, .chunked = chunked});
  ReleaseManifest manifest;
  manifest.version = "2.0";
  manifest.sequence = 3;
  for (const auto& file : files) manifest.files.push_back({file.name, file.content.size(), blake2b_256(file.content)});
  manifest.files.push_back({std::string(RELEASE_EXTENSION_MEMBER), extension.size(), blake2b_256(extension)});
  const std::string text = serialise_release_manifest(manifest);
  std::vector<testing::ZipEntry> members{{std::string(MANIFEST_MEMBER), text},
                                         {std::string(MANIFEST_SIGNATURE_MEMBER), sign_message(text, key, "tests")},
                                         {std::string(RELEASE_EXTENSION_MEMBER), extension}};
  members.insert(members.end(), files.begin(), files.end());
  testing::TempDir scratch;
  testing::write_zip(scratch / "release.zip", members);
  return read_file(scratch / "release.zip");
}

// One way to falsify a correct table: tell edits it in place, and reason is a piece of the message
// the refusal must contain.
struct Lie {
  const char* what;
  std::function<void(ChunkTable&)> tell;
  const char* reason;
};

class ChunkedReleaseLies : public ChunkedReleaseFixture, public ::testing::WithParamInterface<Lie> {};

TEST_P(ChunkedReleaseLies, IsRefusedAndChangesNothing) {
  const SecretKey key = SecretKey::generate();
  configure(public_key_line(key.public_key()));
  // Stored, so the table's stored offsets are its offsets.
  const std::vector<testing::ZipEntry> files{{"a.txt", "alpha, release 2"},
                                             {"data/noise.pak", read_file(dir_ / "game/data/noise.pak"), true}};
  // The table starts out true to the file, so the single edit made by tell() is the only thing
  // left to refuse.
  ChunkTable table{"data/noise.pak", {}};
  for (const auto& chunk : chunk_file(dir_ / "game/data/noise.pak")) {
    table.chunks.push_back({chunk.offset, chunk.length, chunk.hash, chunk.offset});
  }
  // Must come before the table is copied into chunked.files; a later edit would not reach the
  // release.
  GetParam().tell(table);
  ChunkedFiles chunked;
  chunked.files = {table};
  const UpdateResult result = run(release_with_tables(files, chunked, key), Path::Ranged);
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.message, HasSubstr(GetParam().reason));
  // The release also carries a correct new a.txt, so the old text shows that even the file without
  // a false table was left alone. The installation had no data folder to begin with, so its
  // absence means nothing was started there.
  EXPECT_EQ(read_file(install() / "a.txt"), "alpha, release 1");
  EXPECT_FALSE(fs::exists(install() / "data"));
}

INSTANTIATE_TEST_SUITE_P(Paths, ChunkedRelease, ::testing::Values(Path::Ranged, Path::Full),
                         [](const auto& info) { return info.param == Path::Ranged ? "Ranged" : "Full"; });

// Each case breaks one rule. OneChunkTooMany stays contiguous but runs 100 bytes past the end of
// the file; StoredPastTheMember moves the last chunk's stored offset 1 GiB on, far outside a 9 MiB
// member; ForAnotherFile names a file the manifest doesn't list; Overlapping starts the second
// chunk one byte before the first ends, which needs a file cut into at least two chunks.
INSTANTIATE_TEST_SUITE_P(
    Lies, ChunkedReleaseLies,
    ::testing::Values(
        Lie{"OneChunkTooMany",
            [](ChunkTable& t) {
              const auto& last = t.chunks.back();
              // The new chunk is complete before push_back() runs, so last may refer into the same
              // vector even if it then reallocates.
              t.chunks.push_back({last.offset + last.length, 100, {}, last.offset + last.length});
            },
            "adds up to"},
        Lie{"StoredPastTheMember", [](ChunkTable& t) { t.chunks.back().stored_offset += 1u << 30; }, "stored"},
        Lie{"ForAnotherFile", [](ChunkTable& t) { t.name = "data/missing.pak"; }, "is for no file of the manifest"},
        Lie{"Overlapping", [](ChunkTable& t) { t.chunks[1].offset -= 1; }, "contiguous from 0"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace tallemor

#endif
