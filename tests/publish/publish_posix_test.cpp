// tallemor_publish as operators run it: keys made by it or by minisign, real
// folders packed into real archives, archives checked like the launcher does.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <tuple>
#include <functional>

#include <zlib.h>

#include "chunk_table.h"
#include "content_chunker.h"
#include "encoded_text.h"
#include "release_extension.h"
#include "minisign_keys.h"
#include "program_run_posix.h"
#include "blake2b_hasher.h"
#include "release_manifest.h"
#include "temp_dir.h"
#include "zip_builder.h"
#include "zip_reader.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ProgramRun;
using testing::read_file;
using testing::run_program;
using testing::TempDir;
using testing::write_file;

// Each test gets its own temporary folder `dir` with a sample game folder in it, and works through
// plain names: keygen("release") writes release.pub and release.key, and pack("release") signs
// with that release.key. verify() instead takes whole --public-key values, so a test can pass a
// file's path or the key's own text. These helpers run the tool through publish(), which is where
// the check for shown secrets sits; a test that calls run_program() directly has to make its own
// check.
class Publish : public ::testing::Test {
 protected:
  // Runs the tool; no run may ever show a secret key or a password.
  ProgramRun publish(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::vector<std::string> command{TALLEMOR_PUBLISH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProgramRun run = run_program(command, input);
    // Compares against what secrets_ holds at this moment, so remember_secrets() must come before
    // the runs whose output it should guard. Both output streams are joined first, and EXPECT lets
    // the caller still get the run and judge its exit code.
    for (const auto& secret : secrets_) {
      EXPECT_THAT(run.out + run.err, Not(HasSubstr(secret))) << "a secret was shown";
    }
    return run;
  }

  // Remembers the secret key file's base64 line, and the password, as secrets.
  void remember_secrets(const fs::path& secret_key, const std::string& password = "") {
    // The base64 text is the file's second line. For "note\nABC\n" line_start is 5, the next line
    // break is at 8, and the 3 characters between are "ABC".
    const std::string text = read_file(secret_key);
    const auto line_start = text.find('\n') + 1;
    secrets_.push_back(text.substr(line_start, text.find('\n', line_start) - line_start));
    // An empty password must stay out of the list: each string contains the empty string, so the
    // check in publish() would then fail on each run.
    if (!password.empty()) secrets_.push_back(password);
  }

  // Through a pipe the tool reads the password as one line, while on a terminal it asks twice.
  // Without a password the flag --no-password takes its place and the input stays empty.
  ProgramRun keygen(const std::string& name, const std::string& password = "") {
    std::vector<std::string> arguments{"keygen", "--public-key", path(name + ".pub"), "--secret-key", path(name + ".key")};
    if (password.empty()) arguments.push_back("--no-password");
    ProgramRun run = publish(arguments, password.empty() ? "" : password + "\n");
    // After a failed run the key file may be absent, or belong to an earlier key, so its text is
    // read only on success.
    if (run.exit_code == 0) remember_secrets(dir / (name + ".key"), password);
    return run;
  }

  // Version 3.1 and sequence 12 are fixed here, and tests look for them in the manifest, in
  // verify's output and in minisign's. `extra` goes at the end of the command line, for options
  // such as --channel, and `input` carries the password line for a locked key.
  ProgramRun pack(const std::string& key, const std::string& archive = "release.zip",
                  const std::vector<std::string>& extra = {}, const std::string& input = "",
                  const std::string& source = "game") {
    std::vector<std::string> arguments{"pack", path(source), path(archive), "--version", "3.1", "--sequence", "12",
                                       "--secret-key", path(key + ".key")};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return publish(arguments, input);
  }

  // Repeats the option for each key, which is how a release signed with one of several accepted
  // keys is checked.
  ProgramRun verify(const std::vector<std::string>& keys, const std::string& archive = "release.zip") {
    std::vector<std::string> arguments{"verify", path(archive)};
    for (const auto& key : keys) {
      arguments.push_back("--public-key");
      arguments.push_back(key);
    }
    return publish(arguments);
  }

  // The files are chosen for how pack treats them: bytes Deflate can't shrink, 50000 equal letters
  // it shrinks well, 8 bytes that would grow, and no bytes at all. Tests count on exactly four
  // files and one empty folder. Files added by a test are not removed here, so a test that needs a
  // clean folder calls remove_all first.
  void make_game_folder() {
    write_file(dir / "game/bin/game.exe", testing::patterned_bytes(200000, 4));
    write_file(dir / "game/data/lines.txt", std::string(50000, 'x'));
    write_file(dir / "game/readme.txt", "Welcome\n");
    write_file(dir / "game/empty.dat", "");
    fs::create_directories(dir / "game/saves");
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  // The archive's members in order, with their compression methods.
  std::vector<std::pair<std::string, std::uint16_t>> members(const std::string& archive = "release.zip") const {
    const ZipReader reader(dir / archive);
    std::vector<std::pair<std::string, std::uint16_t>> listed;
    for (std::uint64_t index = 0; index < reader.member_count(); ++index) {
      listed.emplace_back(reader.member_name(index), reader.member_stat(index).compression);
    }
    return listed;
  }

  void SetUp() override { make_game_folder(); }

  TempDir dir;
  std::vector<std::string> secrets_;
};

bool minisign_missing() { return !testing::program_on_path("minisign"); }

TEST_F(Publish, KeygenNeverOverwritesAKeyFile) {
  ASSERT_EQ(keygen("release").exit_code, 0);
  const std::string public_before = read_file(dir / "release.pub");
  const std::string secret_before = read_file(dir / "release.key");
  for (const auto& [public_name, secret_name] : {std::pair{"release.pub", "other.key"}, std::pair{"other.pub", "release.key"}}) {
    const ProgramRun run = publish({"keygen", "--public-key", path(public_name), "--secret-key", path(secret_name), "--no-password"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, HasSubstr("exists already"));
  }
  EXPECT_EQ(read_file(dir / "release.pub"), public_before);
  EXPECT_EQ(read_file(dir / "release.key"), secret_before);
  EXPECT_FALSE(fs::exists(dir / "other.pub"));
  EXPECT_FALSE(fs::exists(dir / "other.key"));
}

TEST_F(Publish, KeygenPrintsThePropertiesLineOfItsPublicKey) {
  const ProgramRun run = keygen("release");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const PublicKey key = parse_public_key(read_file(dir / "release.pub"));
  EXPECT_THAT(run.out, HasSubstr("updatePublicKey=" + public_key_line(key) + "\n"));
  // The mask drops the set-uid, set-gid and sticky bits and keeps the nine permission bits, which
  // must then be exactly 0600: read and write for the owner, nothing for group or others.
  EXPECT_EQ(fs::status(dir / "release.key").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Publish, APasswordProtectedKeySignsOnlyWithItsPassword) {
  ASSERT_EQ(keygen("locked", "tall ships").exit_code, 0);
  EXPECT_TRUE(secret_key_is_encrypted(read_file(dir / "locked.key")));
  // One letter differs from the real password. The run must end before an archive appears under
  // its final name, which the check on release.zip shows.
  const ProgramRun wrong = pack("locked", "release.zip", {}, "tall shipz\n");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_THAT(wrong.err, HasSubstr("password of the secret key is wrong"));
  EXPECT_FALSE(fs::exists(dir / "release.zip"));
  // Here the input ends at once, without even a line break, and the tool reports a missing
  // password instead of a wrong one.
  const ProgramRun none = pack("locked", "release.zip", {}, "");
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_THAT(none.err, HasSubstr("No password was given"));

  const ProgramRun right = pack("locked", "release.zip", {}, "tall ships\n");
  ASSERT_EQ(right.exit_code, 0) << right.err;
  EXPECT_EQ(verify({path("locked.pub")}).exit_code, 0);
  // Neither the password nor the key is inside the archive.
  const std::string archive = read_file(dir / "release.zip");
  for (const auto& secret : secrets_) EXPECT_EQ(archive.find(secret), std::string::npos);
}

// A Python helper runs the tool on a terminal, waits for each prompt and types the answer that
// follows it in the argument list; the command to run comes after "--". The run bypasses
// publish(), so the test itself looks for the typed text in the output.
TEST_F(Publish, KeygenOnATerminalAsksTwiceWithoutEcho) {
  if (!testing::program_on_path("python3")) GTEST_SKIP() << "python3 is not installed";
  struct Case {
    const char* first;
    const char* second;
    int exit_code;
    const char* message;
  };
  // Both spellings begin with "red kit", so that one search finds an echo of either entry. They
  // differ only in the case of the last letter, which must be enough for the tool to refuse.
  for (const auto& c : {Case{"red kite", "red kite", 0, "encrypted with the password"},
                        Case{"red kite", "red kitE", 1, "The two passwords differ"}}) {
    SCOPED_TRACE(c.second);
    // The first case leaves a key pair behind, and keygen refuses to overwrite one. Without the
    // removal the second case would fail for that reason and never reach the comparison of
    // passwords.
    fs::remove(dir / "tty.pub");
    fs::remove(dir / "tty.key");
    const ProgramRun run = run_program({"python3", TALLEMOR_TYPE_AT_PROMPTS, "Password for the new secret key:", c.first,
                                        "Once more:", c.second, "--", TALLEMOR_PUBLISH, "keygen", "--public-key",
                                        path("tty.pub"), "--secret-key", path("tty.key")});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    EXPECT_THAT(run.out, HasSubstr(c.message));
    // Echo was off: the terminal never showed what was typed.
    EXPECT_THAT(run.out, Not(HasSubstr("red kit")));
    EXPECT_EQ(fs::exists(dir / "tty.key"), c.exit_code == 0);
    if (c.exit_code == 0) {
      // Opening the key with the characters alone, without a terminating zero or line break,
      // proves that the tool encrypted with exactly what was typed. The public key from the opened
      // secret key must then equal the one in the .pub file.
      const SecretBytes typed(reinterpret_cast<const unsigned char*>(c.first), std::strlen(c.first));
      EXPECT_EQ(SecretKey::parse(read_file(dir / "tty.key"), typed).public_key(),
                parse_public_key(read_file(dir / "tty.pub")));
    }
  }
}

// Packing twice must give equal bytes, so nothing from the clock, the file times or the order in
// which the folder is listed may reach the archive. Other tests build on this when they compare
// whole archives.
TEST_F(Publish, PacksTheSameFolderIntoTheSameBytesWithTheManifestFirst) {
  ASSERT_EQ(keygen("release").exit_code, 0);
  const ProgramRun first = pack("release", "first.zip");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // Other times on disk change nothing in the archive.
  fs::last_write_time(dir / "game/readme.txt", fs::file_time_type::clock::now() - std::chrono::hours(1000));
  ASSERT_EQ(pack("release", "second.zip").exit_code, 0);
  EXPECT_EQ(read_file(dir / "first.zip"), read_file(dir / "second.zip"));

  using Member = std::pair<std::string, std::uint16_t>;
  // The manifest and its signature lead, then the files follow in the order of their names. A file
  // is stored as it is when Deflate would not make it smaller, which is the case for three of the
  // four.
  EXPECT_EQ(members("first.zip"), (std::vector<Member>{{".launcher_manifest.json", ZIP_CM_DEFLATE},
                                                       {".launcher_manifest.json.minisig", ZIP_CM_DEFLATE},
                                                       {"bin/game.exe", ZIP_CM_STORE},  // Deflate doesn't shrink it
                                                       {"data/lines.txt", ZIP_CM_DEFLATE},
                                                       {"empty.dat", ZIP_CM_STORE},
                                                       {"readme.txt", ZIP_CM_STORE}}));  // 8 bytes grow when Deflated
  // The empty folder has no listed file in it, so no signature covers it.
  EXPECT_THAT(first.out, HasSubstr("Left out 1 empty folder: a signed release holds only folders that hold files."));
  // Every member's time stamp is the format's earliest, 1980-01-01 00:00,
  // as libzip reads it back (in local time, as it converts the DOS fields).
  int error = 0;
  // Opened with libzip itself, read-only, to see the time stamps as another zip program would.
  zip_t* written = zip_open(path("first.zip").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(written, nullptr);
  for (zip_int64_t index = 0; index < zip_get_num_entries(written, 0); ++index) {
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(written, static_cast<zip_uint64_t>(index), 0, &stat), 0);
    std::tm local{};
    ASSERT_NE(localtime_r(&stat.mtime, &local), nullptr);
    // tm_year counts from 1900 and tm_mon from 0, so the earliest stamp arrives as 80 and 0 and
    // becomes 1980 and 1. Since libzip converts to a time through the local zone and localtime_r
    // converts back through the same zone, the result does not depend on where the test runs.
    EXPECT_EQ(std::make_tuple(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min),
              std::make_tuple(1980, 1, 1, 0, 0))
        << stat.name;
  }
  // Closes the archive without writing anything back.
  zip_discard(written);

  // With -p, unzip sends just the member's bytes to its output, so the manifest is read from the
  // archive by a program that shares no code with the tool.
  const ProgramRun unzipped = run_program({"unzip", "-p", path("first.zip"), ".launcher_manifest.json"});
  ASSERT_EQ(unzipped.exit_code, 0) << unzipped.err;
  const ReleaseManifest manifest = parse_release_manifest(unzipped.out);
  EXPECT_EQ(manifest.version, "3.1");
  EXPECT_EQ(manifest.sequence, 12u);
  EXPECT_FALSE(manifest.expires.has_value());
  // The empty file counts, while the folder without files and the two manifest members do not.
  ASSERT_EQ(manifest.files.size(), 4u);
  const ManifestEntry* game = manifest.find("bin/game.exe");
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->size, 200000u);
  // The length option is in bits: 256 bits are 64 hexadecimal digits, which b2sum prints before
  // the file name. This holds the manifest's hash against an independent program.
  const auto b2sum = run_program({"b2sum", "-l", "256", path("game/bin/game.exe")});
  EXPECT_EQ(b2sum.out.substr(0, 64), to_hex(game->hash));
}

TEST_F(Publish, PackReplacesTheArchiveInOneStepAndLeavesNothingElse) {
  ASSERT_EQ(keygen("release").exit_code, 0);
  // The command line is well formed, so this is exit code 1, not 2. It also shows that pack does
  // not create the archive's folder itself.
  ASSERT_EQ(pack("release", "out/release.zip", {}, "", "game").exit_code, 1);  // no such folder yet
  fs::create_directories(dir / "out");
  ASSERT_EQ(pack("release", "out/release.zip").exit_code, 0);
  write_file(dir / "game/readme.txt", "Welcome back\n");
  const ProgramRun again = pack("release", "out/release.zip", {"--expires-days", "30"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("expires"));
  // One entry in the folder means that no temporary file is left beside the archive after two
  // successful runs.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
  EXPECT_EQ(run_program({"unzip", "-p", path("out/release.zip"), "readme.txt"}).out, "Welcome back\n");
  const ReleaseManifest manifest =
      parse_release_manifest(run_program({"unzip", "-p", path("out/release.zip"), ".launcher_manifest.json"}).out);
  ASSERT_TRUE(manifest.expires.has_value());
  // duration_cast cuts to whole hours. A few seconds after packing, 30 days have become 719 full
  // hours, and 719 / 24.0 is about 29.96, inside the limits below. The lower limit still passes at
  // 718 hours, so a slow run has more than an hour to spare.
  const auto days = std::chrono::duration_cast<std::chrono::hours>(*manifest.expires - std::chrono::system_clock::now()).count() / 24.0;
  EXPECT_GT(days, 29.9);
  EXPECT_LE(days, 30.0);
}

TEST_F(Publish, PackRefusesFoldersTheLauncherCouldNotInstall) {
  ASSERT_EQ(keygen("release").exit_code, 0);
  // `prepare` adds one offending item to a fresh game folder, and `reason` is a part of the
  // message that must name the problem. The actions capture by reference and run later, inside the
  // loop, not while the table is built.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"a symbolic link", [&] { fs::create_symlink(dir / "release.key", dir / "game/data/key"); },
       "'data/key' is a symbolic link"},
      {"names equal but for letter case", [&] { write_file(dir / "game/README.txt", "x"); },
       "are the same name on Windows"},
      {"the record an installed copy holds", [&] { write_file(dir / "game/.launcher_installed_files.txt", "x"); },
       "'.launcher_installed_files.txt' uses the name of a file the launcher keeps for itself"},
      {"a copy a killed update left", [&] { write_file(dir / "game/data/lines.txt.update_tmp", "x"); },
       "'data/lines.txt.update_tmp' ends like the launcher's own temporary files"},
      {"folders equal but for letter case", [&] { write_file(dir / "game/Data/more.txt", "x"); },
       "are the same name on Windows"},
      {"names equal but for letter case beyond ASCII",
       [&] {
         // The two names are "Été.txt" and "été.txt": in UTF-8 É is C3 89 and é is C3 A9.
         // Comparing letter case for ASCII alone would miss that Windows sees one name. The
         // escapes end properly because neither "t" nor "." is a hexadecimal digit; a letter from
         // a to f there would be taken into the escape.
         write_file(dir / "game/\xC3\x89t\xC3\xA9.txt", "x");
         write_file(dir / "game/\xC3\xA9t\xC3\xA9.txt", "y");
       },
       "are the same name on Windows"},
      {"a file named like the manifest", [&] { write_file(dir / "game/.launcher_manifest.json", "{}"); },
       "has the name of the archive's manifest"},
      {"a file named like the signature, deeper", [&] { write_file(dir / "game/data/.Launcher_Manifest.json.minisig", "x"); },
       "has the name of the archive's manifest"},
      {"a file named like the release extension", [&] { write_file(dir / "game/.launcher_release.json", "{}"); },
       "has the name of the archive's release extension"},
      {"a device name", [&] { write_file(dir / "game/bin/aux.txt", "x"); }, "reserves for a device"},
      {"a colon", [&] { write_file(dir / "game/bin/a:b", "x"); }, "does not allow in file names"},
      {"a trailing dot", [&] { write_file(dir / "game/notes.", "x"); }, "ends a name with a dot"},
      {"a drive-like folder", [&] { write_file(dir / "game/C:/x.txt", "x"); }, "'C:' has a character Windows does not allow"},
      {"a name that is not UTF-8", [&] { write_file(dir / "game/caf\xE9.txt", "x"); }, "not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The items add up otherwise: a leftover from one case would make pack refuse the next for the
    // wrong reason.
    fs::remove_all(dir / "game");
    make_game_folder();
    c.prepare();
    const ProgramRun run = pack("release");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, HasSubstr(c.reason));
    EXPECT_FALSE(fs::exists(dir / "release.zip"));
  }

  fs::remove_all(dir / "game");
  make_game_folder();
  // An archive written into the folder being packed could become part of its own content, so pack
  // must refuse the path.
  const ProgramRun inside = pack("release", "game/release.zip");
  EXPECT_EQ(inside.exit_code, 1);
  EXPECT_THAT(inside.err, HasSubstr("inside the folder it packs"));
  fs::remove_all(dir / "game");
  fs::create_directories(dir / "game/only/folders");
  EXPECT_THAT(pack("release").err, HasSubstr("has no files"));
}

// The channel goes into the release extension, a member listed in the
// manifest like a file, right after the manifest's two members; without a
// channel there is no extension and the archive is what it always was.
TEST_F(Publish, PacksTheChannelIntoTheSignedReleaseExtension) {
  ASSERT_EQ(keygen("release").exit_code, 0);
  ASSERT_EQ(pack("release", "plain.zip").exit_code, 0);
  const ProgramRun run = pack("release", "test.zip", {"--channel", "test"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr(", channel test,"));

  const auto packed = members("test.zip");
  // Guards the index 2 below; with fewer members the test stops here instead of reading past the
  // end.
  ASSERT_GE(packed.size(), 3u);
  EXPECT_EQ(packed[2].first, ".launcher_release.json");
  const std::string text = run_program({"unzip", "-p", path("test.zip"), ".launcher_release.json"}).out;
  EXPECT_EQ(text, "{\n  \"format\": 1,\n  \"channel\": \"test\"\n}\n");
  const ReleaseManifest manifest =
      parse_release_manifest(run_program({"unzip", "-p", path("test.zip"), ".launcher_manifest.json"}).out);
  // The extension is covered by the signature only through its manifest entry, so both the size
  // and the hash listed there have to match the bytes in the archive.
  const ManifestEntry* listed = manifest.find(".launcher_release.json");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->size, text.size());
  EXPECT_EQ(listed->hash, blake2b_256(text));

  // The count stays at 4 for both archives although the manifest of test.zip lists five entries,
  // because verify leaves the extension out of it. The channel is the last thing on the line when
  // there is one.
  for (const auto& [archive, said] : {std::pair{"test.zip", ", channel test."}, std::pair{"plain.zip", "."}}) {
    const ProgramRun checked = verify({path("release.pub")}, archive);
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
    // The files a player gets, as for a release without the extension.
    EXPECT_THAT(checked.out, HasSubstr(", 4 files, ")) << archive;
    EXPECT_THAT(checked.out, ::testing::EndsWith(std::string(said) + "\n")) << archive;
  }
  for (const auto& member : members("plain.zip")) EXPECT_NE(member.first, ".launcher_release.json");
}

// The content a chunk's stored bytes inflate to, from a fresh inflater: no
// back-reference may reach into the chunk before. `last`: the stream must end
// exactly with them; otherwise it must not end.
std::string inflate_alone(std::string_view stored, bool last) {
  // Zeroing the stream leaves the allocator fields null, which makes zlib use its own.
  z_stream stream{};
  // A negative window size selects raw Deflate, without zlib's header and checksum, which is how a
  // zip member holds its data. A new inflater also starts with an empty window, so a reference to
  // bytes before the chunk is an error.
  EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
  std::string content;
  // zlib's input pointer is not const by default, but inflate() only reads through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  stream.avail_in = static_cast<uInt>(stored.size());
  int result = Z_OK;
  char buffer[65536];
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    content.append(buffer, sizeof buffer - stream.avail_out);
    // Input used up with room left in the buffer means that nothing is held back, and the chunk is
    // done without an end mark. With a full buffer more output may be waiting, so the loop goes
    // round again.
    if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break;
  }
  EXPECT_EQ(result, last ? Z_STREAM_END : Z_OK) << stream.msg;
  EXPECT_EQ(stream.avail_in, 0u);
  inflateEnd(&stream);
  return content;
}

// Files over 8 MiB are cut into chunks: a Deflated one is one Deflate stream
// flushed at each boundary, so every unzip program reads it and each chunk's
// stored bytes inflate on their own; the tables in the release extension are
// what the launcher finds chunking the files again.
TEST_F(Publish, CutsLargeFilesIntoChunksThatUnzipToolsStillRead) {
  // Both sizes lie over the limit of 8388608 bytes: 10486759 and 9437187. The first content
  // shrinks and is Deflated, the second does not and is stored, so both ways of cutting a member
  // are covered.
  write_file(dir / "game/data/world.pak", testing::compressible_bytes((10u << 20) + 999, 2));
  write_file(dir / "game/data/noise.pak", testing::patterned_bytes((9u << 20) + 3, 6));
  ASSERT_EQ(keygen("release").exit_code, 0);
  const ProgramRun run = pack("release");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, ::testing::ContainsRegex("Cut 2 large files \\(over 8 MiB, [0-9]+ bytes\\) into [0-9]+ chunks of "
                                                "gear-1; their tables take [0-9]+ bytes \\(0\\.0[0-9]+% of the bytes"));
  // Testing an archive makes unzip and 7z decompress each member and compare its checksum. Two
  // separate programs must accept the flushed Deflate stream as an ordinary one.
  const ProgramRun unzip = run_program({"unzip", "-t", path("release.zip")});
  EXPECT_EQ(unzip.exit_code, 0) << unzip.out << unzip.err;
  const ProgramRun seven = run_program({"7z", "t", path("release.zip")});
  EXPECT_EQ(seven.exit_code, 0) << seven.out << seven.err;
  EXPECT_THAT(seven.out, HasSubstr("Everything is Ok"));
  const ProgramRun checked = verify({path("release.pub")});
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
  EXPECT_THAT(checked.out, ::testing::ContainsRegex(", 2 in [0-9]+ chunks\\.\n$"));

  const ReleaseExtension extension =
      parse_release_extension(run_program({"unzip", "-p", path("release.zip"), ".launcher_release.json"}).out);
  ASSERT_TRUE(extension.chunked);
  EXPECT_EQ(extension.chunked->files.size(), 2u);
  EXPECT_FALSE(extension.channel);
  const ZipReader reader(dir / "release.zip");
  std::uint64_t table_bytes = 0, described = 0;
  for (std::uint64_t index = 0; index < reader.member_count(); ++index) {
    const std::string name = reader.member_name(index);
    const ChunkTable* table = extension.chunked->find(name);
    if (name != "data/world.pak" && name != "data/noise.pak") {
      EXPECT_EQ(table, nullptr) << name;
      continue;
    }
    SCOPED_TRACE(name);
    ASSERT_NE(table, nullptr);
    const ZipMemberStat stat = reader.member_stat(index);
    EXPECT_EQ(stat.compression, name == "data/world.pak" ? 8 : 0);
    EXPECT_NO_THROW(check_against_member(*table, stat));
    const std::string content = read_file(dir / "game" / name);
    // Chunking the file from disk a second time has to give the same offsets, lengths and hashes
    // as the table, or a launcher could not match its local files against it.
    const auto again = chunk_file(dir / "game" / name);
    ASSERT_EQ(again.size(), table->chunks.size());
    ASSERT_GT(again.size(), 4u);
    std::string stored;
    reader.read_stored_bytes(index, stat, stored);
    for (std::size_t i = 0; i < again.size(); ++i) {
      const TableChunk& chunk = table->chunks[i];
      EXPECT_EQ(chunk.offset, again[i].offset);
      EXPECT_EQ(chunk.length, again[i].length);
      EXPECT_EQ(chunk.hash, again[i].hash);
      // The table holds no stored length, so a chunk's bytes run to the start of the next one, and
      // the last chunk's to the end of the member. With stored offsets 0, 700 and 1500 and a
      // compressed size of 2000, the ranges are 0 to 700, 700 to 1500 and 1500 to 2000.
      const bool last = i + 1 == again.size();
      const std::uint64_t end = last ? stat.compressed_size : table->chunks[i + 1].stored_offset;
      const std::string_view bytes = std::string_view(stored).substr(chunk.stored_offset, end - chunk.stored_offset);
      const std::string inflated = stat.compression == 8 ? inflate_alone(bytes, last) : std::string(bytes);
      // Comparing inside EXPECT_TRUE keeps a mismatch readable: the message gives the chunk's
      // number instead of printing its whole content.
      EXPECT_TRUE(inflated == content.substr(chunk.offset, chunk.length)) << "chunk " << i;
    }
    described += table->size();
  }
  table_bytes = serialise_chunked_files(*extension.chunked).size();
  EXPECT_LT(table_bytes * 1000, described);  // under 0.1%

  // The same folder gives the same bytes.
  ASSERT_EQ(pack("release", "again.zip").exit_code, 0);
  EXPECT_TRUE(read_file(dir / "again.zip") == read_file(dir / "release.zip"));
}

// `change` receives the file's present content and returns what the hook puts in its place during
// the run.
struct ChangedFileCase {
  const char* what;
  const char* name;  // in the game folder
  std::function<std::string(std::string)> change;
};

// Flips one bit and keeps the length, so a check of the size alone can't notice it. In lines.txt,
// 50000 letters long, the "x" at index 25000 becomes "X" (0x78 to 0x58). The content must not be
// empty.
std::string with_middle_byte_flipped(std::string content) {
  content[content.size() / 2] = static_cast<char>(content[content.size() / 2] ^ 0x20);
  return content;
}

// A file that changes between pack's two readings of it (another program
// still writing it) would make an archive whose member is not what its
// manifest entry and chunk table say: pack fails instead, naming the file,
// and the archive there before is left as it was. The file is changed by
// the tests' build of the program, which is this one with a hook between
// the two readings.
TEST_F(Publish, PackFailsForAFileChangedBetweenItsTwoReadings) {
  write_file(dir / "game/data/world.pak", testing::compressible_bytes((9u << 20) + 5, 3));  // chunked, Deflated
  write_file(dir / "game/data/noise.pak", testing::patterned_bytes((9u << 20) + 7, 8));     // chunked, stored
  ASSERT_EQ(keygen("release").exit_code, 0);
  ASSERT_EQ(pack("release", "latest.zip").exit_code, 0);
  const std::string earlier = read_file(dir / "latest.zip");
  // Sorted because a directory iterator promises no order. It lists the top level of the temporary
  // folder, where a temporary file beside latest.zip would show up.
  const auto folder_listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> listed = folder_listing();
  // Passes the same folder, version, sequence and key as pack(), since the result is compared byte
  // for byte with an archive made by pack(). `env` sets the two variables for the child process
  // alone, so other runs are not affected.
  const auto pack_changing = [&](const std::string& name) {
    return run_program({"env", "TALLEMOR_TEST_CHANGE=" + (dir / "game" / name).string(),
                        "TALLEMOR_TEST_CHANGE_TO=" + path("replacement"), TALLEMOR_PUBLISH_CHANGING, "pack",
                        path("game"), path("latest.zip"), "--version", "3.1", "--sequence", "12", "--secret-key",
                        path("release.key")});
  };

  // The hook alone changes nothing: given the same bytes, the tests' build
  // packs what the program does.
  ASSERT_TRUE(fs::copy_file(dir / "game/data/world.pak", dir / "replacement"));
  const ProgramRun same = pack_changing("data/world.pak");
  ASSERT_EQ(same.exit_code, 0) << same.err;
  EXPECT_TRUE(read_file(dir / "latest.zip") == earlier);
  fs::remove(dir / "replacement");

  // The cases cover large and small files, Deflated and stored ones, and both equal and different
  // lengths, so that a change is noticed on each of these ways through the writer.
  const std::vector<ChangedFileCase> cases{
      {"a large Deflated file, a byte changed", "data/world.pak", with_middle_byte_flipped},
      {"a large stored file, a byte changed", "data/noise.pak", with_middle_byte_flipped},
      {"a large file grown", "data/world.pak", [](std::string content) { return content + "more"; }},
      {"a small Deflated file, a byte changed", "data/lines.txt", with_middle_byte_flipped},
      {"a small stored file shortened", "bin/game.exe",
       [](std::string content) { return content.substr(0, content.size() - 1); }},
  };
  for (const ChangedFileCase& item : cases) {
    SCOPED_TRACE(item.what);
    // Kept in memory because the hook really rewrites the file in the game folder; the end of the
    // loop puts this content back.
    const std::string original = read_file(dir / "game" / item.name);
    write_file(dir / "replacement", item.change(original));
    const ProgramRun run = pack_changing(item.name);
    EXPECT_EQ(run.exit_code, 1) << run.out;
    // The whole error text is compared, not a part of it, so an additional message would fail the
    // test as well.
    EXPECT_EQ(run.err, "tallemor_publish pack: '" + std::string(item.name) +
                           "' changed while the archive was written; pack it again.\n");
    // The change really happened between the readings.
    EXPECT_TRUE(read_file(dir / "game" / item.name) == item.change(original));
    EXPECT_TRUE(read_file(dir / "latest.zip") == earlier);
    // The listing to compare with was taken while no replacement file existed, so this one has to
    // go first.
    fs::remove(dir / "replacement");
    EXPECT_EQ(folder_listing(), listed);
    // Without this the next case would start from the changed file; world.pak is used by two of
    // them.
    write_file(dir / "game" / item.name, original);
  }
}

TEST_F(Publish, PackRefusesAChannelTheLauncherCouldNotFollow) {
  ASSERT_EQ(keygen("release").exit_code, 0);
  // Each second text completes the sentence "a channel's name ..." from the error message. A bad
  // name counts as a mistake in the command line, hence exit code 2 where a refused folder gives
  // 1.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "is not empty"},
      {"two\nlines", "holds only letters, digits"},
      {"with space", "holds only letters, digits"},
      {"-dash", "starts with a letter or a digit"},
      {"caf\xC3\xA9", "holds only letters, digits"},
      {std::string(65, 'c'), "has at most 64 characters"},
  };
  for (const auto& [channel, reason] : cases) {
    SCOPED_TRACE(channel);
    const ProgramRun run = pack("release", "release.zip", {"--channel", channel});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_THAT(run.err, HasSubstr("--channel: a channel's name " + reason));
    EXPECT_FALSE(fs::exists(dir / "release.zip"));
  }
  // The longest name that is accepted; the table above has the one with 65 characters, so the
  // limit is pinned from both sides.
  EXPECT_EQ(pack("release", "release.zip", {"--channel", std::string(64, 'c')}).exit_code, 0);
}

TEST_F(Publish, CommandLinesOfTheWrongShapeExitWithTwo) {
  ASSERT_EQ(keygen("release").exit_code, 0);
  // Among these are a missing archive path, a negative sequence, and one of twenty nines, which is
  // more than the 18446744073709551615 an unsigned 64-bit number can hold. No a.zip exists for the
  // verify lines, so exit code 2 also shows that the arguments are judged before the archive is
  // opened.
  const std::vector<std::vector<std::string>> cases{
      {},
      {"sign"},
      {"keygen", "--public-key", path("x.pub")},
      {"pack", path("game"), "--version", "1", "--sequence", "1", "--secret-key", path("release.key")},
      {"pack", path("game"), path("a.zip"), "--version", "1", "--sequence", "-1", "--secret-key", path("release.key")},
      {"pack", path("game"), path("a.zip"), "--version", "1", "--sequence", "99999999999999999999", "--secret-key", path("release.key")},
      {"pack", path("game"), path("a.zip"), "--version", "", "--sequence", "1", "--secret-key", path("release.key")},
      {"pack", path("game"), path("a.zip"), "--version", std::string(1025, '9'), "--sequence", "1", "--secret-key",
       path("release.key")},
      {"pack", path("game"), path("a.zip"), "--version", "1", "--sequence", "1", "--secret-key", path("release.key"), "--expires-days", "0"},
      {"verify", path("a.zip")},
      {"verify", path("a.zip"), "--public-key"},
      {"verify", path("a.zip"), "--public-key", path("release.pub"), "--colour"},
  };
  for (const auto& arguments : cases) {
    const ProgramRun run = publish(arguments);
    EXPECT_EQ(run.exit_code, 2) << ::testing::PrintToString(arguments) << run.err;
    EXPECT_THAT(run.err, HasSubstr("usage:"));
  }
  EXPECT_FALSE(fs::exists(dir / "a.zip"));
}

TEST_F(Publish, VerifySaysWhyAnArchiveIsRefused) {
  ASSERT_EQ(keygen("release").exit_code, 0);
  ASSERT_EQ(keygen("next").exit_code, 0);
  ASSERT_EQ(pack("release").exit_code, 0);
  const std::string release_line = public_key_line(parse_public_key(read_file(dir / "release.pub")));
  const std::string next_line = public_key_line(parse_public_key(read_file(dir / "next.pub")));

  // The archive with `member` holding other bytes, rewritten with the manifest members as they are.
  auto tampered = [&](const std::string& name, const std::string& member, const std::string& content) {
    // Reads each member back with unzip and writes a new archive in the same order, swapping the
    // content of one. The old signature is carried over, which is what makes the result a release
    // that must be refused.
    std::vector<testing::ZipEntry> entries;
    for (const auto& [listed, method] : members()) {
      std::string bytes = run_program({"unzip", "-p", path("release.zip"), listed}).out;
      if (listed.back() == '/') bytes.clear();
      entries.push_back({listed, listed == member ? content : bytes});
    }
    testing::write_zip(dir / name, entries);
  };
  // "Welcomf\n" has the 8 bytes of the original line, so the size in the manifest still fits and
  // only the hash can tell them apart. The second archive has just a space after the manifest's
  // JSON: its meaning is unchanged, but the signature covers the exact bytes.
  tampered("changed.zip", "readme.txt", "Welcomf\n");
  tampered("forged.zip", ".launcher_manifest.json",
           run_program({"unzip", "-p", path("release.zip"), ".launcher_manifest.json"}).out + " ");

  // `keys` holds one entry for each --public-key option. An entry may be a file's path, a key's
  // text, or several key texts joined by commas, and one matching key among them is enough.
  struct Case {
    std::string archive;
    std::vector<std::string> keys;
    int exit_code;
    std::string said;
  };
  const std::vector<Case> cases{
      {"release.zip", {path("release.pub")}, 0, "valid release 3.1, sequence 12, 4 files"},
      {"release.zip", {release_line}, 0, "valid release"},
      {"release.zip", {next_line + "," + release_line}, 0, "valid release"},
      {"release.zip", {path("next.pub"), path("release.pub")}, 0, "valid release"},
      {"release.zip", {path("next.pub")}, 1, "the signature matches no listed key"},
      {"changed.zip", {path("release.pub")}, 1, "'readme.txt' does not have the content the manifest lists"},
      {"forged.zip", {path("release.pub")}, 1, "does not match the signed content"},
      {"missing.zip", {path("release.pub")}, 1, "Could not open the update archive"},
      {"release.zip", {"RWQnotakey"}, 1, "neither a public key file nor a public key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive + " " + c.said);
    const ProgramRun run = verify(c.keys, c.archive);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_THAT(run.out + run.err, HasSubstr(c.said));
    // A script can rely on a valid archive giving exactly one line of output.
    if (c.exit_code == 0) {
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    }
  }
}

class PublishWithMinisign : public Publish {
 protected:
  // GTEST_SKIP returns from SetUp and the test body is then not run, so the game folder is made
  // only when minisign is there.
  void SetUp() override {
    if (minisign_missing()) GTEST_SKIP() << "the minisign program is not installed";
    Publish::SetUp();
  }
};

TEST_F(PublishWithMinisign, PacksWithItsKeysAndItVerifiesTheManifest) {
  struct Case {
    const char* what;
    std::string password;
  };
  for (const auto& c : {Case{"without password", ""}, Case{"with password", "hill fort"}}) {
    SCOPED_TRACE(c.what);
    // minisign does not overwrite an existing secret key, so the second case needs the first one's
    // files gone. Removing a file that isn't there is no error, which the first case relies on.
    for (const char* file : {"mini.pub", "mini.key", "release.zip", "manifest.json", "manifest.json.minisig"}) fs::remove(dir / file);
    std::vector<std::string> command{"minisign", "-G", "-p", path("mini.pub"), "-s", path("mini.key")};
    if (c.password.empty()) command.push_back("-W");
    // minisign asks for a new password twice, so it is sent on two lines. With -W it asks for none
    // and the two empty lines go unread.
    ASSERT_EQ(run_program(command, c.password + "\n" + c.password + "\n").exit_code, 0);
    // keygen() does this for its own keys; this one was made by another program, so it has to be
    // registered by hand before pack and verify run.
    remember_secrets(dir / "mini.key", c.password);

    const ProgramRun packed = pack("mini", "release.zip", {}, c.password.empty() ? "" : c.password + "\n");
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    EXPECT_EQ(verify({path("mini.pub")}).exit_code, 0);

    // Both members are written side by side because minisign looks for the signature under the
    // file's name with ".minisig" added. They must be byte for byte what the archive holds, or the
    // signature would not match.
    write_file(dir / "manifest.json", run_program({"unzip", "-p", path("release.zip"), ".launcher_manifest.json"}).out);
    write_file(dir / "manifest.json.minisig",
               run_program({"unzip", "-p", path("release.zip"), ".launcher_manifest.json.minisig"}).out);
    const ProgramRun checked = run_program({"minisign", "-Vm", path("manifest.json"), "-p", path("mini.pub")});
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
    // minisign prints the signature's trusted comment once it has verified it, and pack puts the
    // version and the sequence there.
    EXPECT_THAT(checked.out, HasSubstr("release 3.1 sequence 12"));
  }
}

TEST_F(PublishWithMinisign, ItSignsWithKeysFromKeygen) {
  struct Case {
    const char* name;
    std::string password;
  };
  for (const auto& c : {Case{"plain", ""}, Case{"locked", "stone bridge"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(keygen(c.name, c.password).exit_code, 0);
    write_file(dir / "notes.txt", "signed by minisign\n");
    // The signature from the first case must not be there in the second, where it could be
    // mistaken for the one being made.
    fs::remove(dir / "notes.txt.minisig");
    const ProgramRun signed_run =
        run_program({"minisign", "-S", "-s", path(std::string(c.name) + ".key"), "-m", path("notes.txt")},
                    c.password.empty() ? "" : c.password + "\n");
    ASSERT_EQ(signed_run.exit_code, 0) << signed_run.err;
    const ProgramRun checked =
        run_program({"minisign", "-Vm", path("notes.txt"), "-p", path(std::string(c.name) + ".pub")});
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
  }
}

}  // namespace
}  // namespace tallemor
