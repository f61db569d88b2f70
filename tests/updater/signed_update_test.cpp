// Updates of a signed release, read in place over ranges and downloaded
// whole: only what a listed key signed is installed, and every kind of
// tampering is refused with its reason before the installation changes.

#include "update_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "errors.h"

#include "archive_server.h"
#include "installed_files.h"
#include "minisign_keys.h"
#include "minisign_signature.h"
#include "release_channel.h"
#include "release_extension.h"
#include "release_manifest.h"
#include "repair.h"
#include "signed_update.h"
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
using testing::ZipEntry;

// The release's files; "a.txt" comes first, so a change to it is met before
// any other file is written.
std::vector<ZipEntry> release_files() {
  return {{"a.txt", "alpha, release 2"},
          {"LiveServerClient/qorvex.exe", testing::patterned_bytes(300 * 1024, 2), true},
          {"data/map.pak", testing::patterned_bytes(200 * 1024, 3)}};
}

// Too large to hold in memory, so read in pieces and hashed on a thread of its own.
ZipEntry large_member(char first) {
  std::string content = testing::patterned_bytes((17u << 20) + 5, 7);
  content[0] = first;
  return {"data/large.pak", std::move(content), true};
}

ReleaseManifest manifest_of(const std::vector<ZipEntry>& files, const std::string& version, std::uint64_t sequence) {
  ReleaseManifest manifest;
  manifest.version = version;
  manifest.sequence = sequence;
  for (const auto& file : files) manifest.files.push_back({file.name, file.content.size(), blake2b_256(file.content)});
  return manifest;
}

std::string zip_bytes(const std::vector<ZipEntry>& members) {
  testing::TempDir scratch;
  testing::write_zip(scratch / "release.zip", members);
  return read_file(scratch / "release.zip");
}

// The archive as published: manifest and signature first, then the files.
std::string signed_archive(const std::vector<ZipEntry>& files, const std::string& manifest_text,
                           const std::string& signature) {
  std::vector<ZipEntry> members{{std::string(MANIFEST_MEMBER), manifest_text},
                                {std::string(MANIFEST_SIGNATURE_MEMBER), signature}};
  members.insert(members.end(), files.begin(), files.end());
  return zip_bytes(members);
}

enum class Path { Ranged, Full };

class SignedUpdate : public ::testing::Test {
 public:
  std::string sign(const std::string& text, const SecretKey& key) const {
    return sign_message(text, key, "release for the tests");
  }
  std::string release(const std::vector<ZipEntry>& files, const std::string& version = "2.0",
                      std::uint64_t sequence = 9) const {
    const std::string text = serialise_release_manifest(manifest_of(files, version, sequence));
    return signed_archive(files, text, sign(text, key_));
  }
  // A release naming `channel` in its extension (nothing: no extension at all).
  std::string release_for(const std::optional<std::string>& channel, const std::vector<ZipEntry>& files,
                          const std::string& version = "2.0", std::uint64_t sequence = 9) const {
    if (!channel) return release(files, version, sequence);
    const ZipEntry extension{std::string(RELEASE_EXTENSION_MEMBER), serialise_release_extension({.channel = channel, .chunked = {}})};
    auto listed = files;
    listed.insert(listed.begin(), extension);
    const std::string text = serialise_release_manifest(manifest_of(listed, version, sequence));
    return signed_archive(listed, text, sign(text, key_));
  }
  const SecretKey& key() const { return key_; }

 protected:
  fs::path launcher() const { return dir_ / "launcher"; }
  fs::path install() const { return dir_ / "install"; }
  fs::path marker(const char* name) const { return launcher() / name; }

  SignedUpdate() {
    fs::create_directories(launcher());
    write_file(install() / "a.txt", "alpha, release 1");
    write_file(install() / "LiveServerClient" / "qorvex.exe", "old client");
    configure({key_.public_key()});
  }

  void configure(const std::vector<PublicKey>& keys, const std::string& more_properties = "") {
    std::string text = "gameDirectory=" + testing::properties_value(install()) + "\nversionFileUrl=" +
                       server_.url("/version.txt") + "\ngameArchiveUrl=" + server_.url("/game.zip") + "\n" +
                       more_properties;
    if (!keys.empty()) {
      text += "updatePublicKey=";
      for (std::size_t i = 0; i < keys.size(); ++i) text += (i > 0 ? ", " : "") + public_key_line(keys[i]);
      text += "\n";
    }
    write_file(launcher() / "launcher.properties", text);
  }

  UpdateResult run(Path path, const std::string& archive, const std::string& version = "2.0") {
    server_.set_answer(path == Path::Ranged ? RangeAnswer::Honours : RangeAnswer::IgnoresRanges);
    server_.publish(version, {archive, "\"" + std::to_string(++published_) + "\"", ""});
    return check_and_apply_update(launcher(), nullptr);
  }

  testing::TempDir dir_;
  ArchiveServer server_;
  SecretKey key_ = SecretKey::generate();
  int published_ = 0;
};

class SignedUpdatePaths : public SignedUpdate, public ::testing::WithParamInterface<Path> {};

TEST_P(SignedUpdatePaths, InstallsTheSignedFilesAndRemembersTheRelease) {
  const auto files = release_files();
  const std::string archive = release(files);
  EXPECT_EQ(run(GetParam(), archive).message, "Updated to 2.0.");
  for (const auto& file : files) EXPECT_EQ(read_file(install() / file.name), file.content) << file.name;
  EXPECT_FALSE(fs::exists(install() / std::string(MANIFEST_MEMBER)));
  EXPECT_FALSE(fs::exists(install() / std::string(MANIFEST_SIGNATURE_MEMBER)));
  EXPECT_EQ(read_file(marker(UPDATER_SEQUENCE_MARKER)), "9");
  EXPECT_EQ(read_file(marker(".launcher_remote_version.txt")), "2.0");

  // The same release checked again: the record vouches for every file by its hash.
  fs::remove(marker(".launcher_remote_version.txt"));
  const auto before = testing::tree_listing(install());
  server_.reset_count();
  EXPECT_EQ(run(GetParam(), archive).message, "Updated to 2.0.");
  EXPECT_EQ(testing::tree_listing(install()), before);
  if (GetParam() == Path::Ranged) {
    EXPECT_LT(server_.bytes_sent(), archive.size() / 2);
  }
}

TEST_P(SignedUpdatePaths, ALargeMemberIsHashedAsItIsWritten) {
  auto files = release_files();
  files.push_back(large_member('x'));
  EXPECT_EQ(run(GetParam(), release(files)).message, "Updated to 2.0.");
  EXPECT_TRUE(read_file(install() / "data/large.pak") == files.back().content);
}

// A file that matches the member's size and CRC-32 but not its hash is not
// taken for the member: a CRC-32 is easily forged.
TEST_P(SignedUpdatePaths, AFileWithTheRightCrcButOtherContentIsReplaced) {
  const auto files = release_files();
  ASSERT_TRUE(run(GetParam(), release(files)).ok);
  // Same size and CRC-32 as a.txt's content, other bytes.
  const std::string forged = testing::with_crc32_of(files[0].content, "ALPHA, forged!!!");
  ASSERT_EQ(forged.size(), files[0].content.size());
  write_file(install() / "a.txt", forged);
  // Written later than the update wrote it, as any other program would.
  fs::last_write_time(install() / "a.txt", fs::last_write_time(install() / "a.txt") + std::chrono::hours(1));
  EXPECT_EQ(run(GetParam(), release(files, "2.1", 10), "2.1").message, "Updated to 2.1.");
  EXPECT_EQ(read_file(install() / "a.txt"), files[0].content);
}

// The record vouches for a signed file only with that file's hash: content
// forged to the member's CRC-32 by an unsigned archive before (so the record
// lists it, time and all, without a hash) is replaced by the signed release.
TEST_P(SignedUpdatePaths, AFileTheRecordListsWithoutAHashIsJudgedByItsHash) {
  const auto files = release_files();
  auto forged = files;
  forged[0].content = testing::with_crc32_of(files[0].content, "ALPHA, forged!!!");
  ASSERT_EQ(forged[0].content.size(), files[0].content.size());
  configure({});
  ASSERT_EQ(run(GetParam(), zip_bytes(forged), "1.9").message, "Updated to 1.9.");
  configure({key_.public_key()});
  EXPECT_EQ(run(GetParam(), release(files)).message, "Updated to 2.0.");
  EXPECT_EQ(read_file(install() / "a.txt"), files[0].content);
}

// A repair of the same release judges each file by its hash, even one forged
// to the member's CRC-32 with the size and time the record vouches for.
TEST_P(SignedUpdatePaths, ARepairFindsAFileForgedToItsCrcWithItsTimeKept) {
  const auto files = release_files();
  const std::string archive = release(files);
  ASSERT_TRUE(run(GetParam(), archive).ok);
  const auto file = install() / "a.txt";
  const auto time = fs::last_write_time(file);
  write_file(file, testing::with_crc32_of(files[0].content, "ALPHA, forged!!!"));
  fs::last_write_time(file, time);

  const RepairResult result = repair_installation(launcher());
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "Repaired 1 of 3 game files.");
  EXPECT_EQ(read_file(file), files[0].content);
  EXPECT_FALSE(fs::exists(install() / std::string(MANIFEST_MEMBER)));
}

TEST_P(SignedUpdatePaths, EitherKeyOfARotationIsAccepted) {
  const SecretKey new_key = SecretKey::generate();
  configure({key_.public_key(), new_key.public_key()});
  const auto files = release_files();
  const std::string text = serialise_release_manifest(manifest_of(files, "2.0", 9));
  EXPECT_EQ(run(GetParam(), signed_archive(files, text, sign(text, new_key))).message, "Updated to 2.0.");
  EXPECT_EQ(read_file(install() / "a.txt"), files[0].content);
}

// A folder entry above a listed file is covered by the files below it.
TEST_P(SignedUpdatePaths, FolderEntriesAboveListedFilesAreAccepted) {
  const auto files = release_files();
  const std::string text = serialise_release_manifest(manifest_of(files, "2.0", 9));
  std::vector<ZipEntry> members{{"data/", ""}, {"LiveServerClient/", ""}, {"./", ""}};
  members.insert(members.end(), files.begin(), files.end());
  EXPECT_EQ(run(GetParam(), signed_archive(members, text, sign(text, key_))).message, "Updated to 2.0.");
  EXPECT_EQ(read_file(install() / "data/map.pak"), files[2].content);
}

// The record of installed releases rises with each release applied, and a
// release older than the newest one applied is refused afterwards.
TEST_P(SignedUpdatePaths, TheNewestReleaseAppliedIsRecordedAndAnOlderOneRefused) {
  auto files = release_files();
  ASSERT_EQ(run(GetParam(), release(files, "2.0", 9)).message, "Updated to 2.0.");
  EXPECT_EQ(read_file(marker(UPDATER_SEQUENCE_MARKER)), "9");
  files[0].content = "alpha, release 3";
  ASSERT_EQ(run(GetParam(), release(files, "3.0", 10), "3.0").message, "Updated to 3.0.");
  EXPECT_EQ(read_file(marker(UPDATER_SEQUENCE_MARKER)), "10");

  const auto result = run(GetParam(), release(release_files(), "2.0", 9));
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.message, ::testing::HasSubstr("sequence number 9 is lower than 10"));
  EXPECT_EQ(read_file(install() / "a.txt"), "alpha, release 3");
}

// A release is recorded once verified, before its files are written: an
// update cut short (here by a locked file) still keeps its predecessor out.
TEST_P(SignedUpdatePaths, AReleaseCutShortIsRecordedAndItsPredecessorRefused) {
  write_file(marker(UPDATER_SEQUENCE_MARKER), "8");
  auto files = release_files();
  server_.set_answer(GetParam() == Path::Ranged ? RangeAnswer::Honours : RangeAnswer::IgnoresRanges);
  server_.publish("2.0", {release(files, "2.0", 9), "\"cut\"", ""});
  UpdateSeams seams;
  seams.lock_retry_pauses = {};
  seams.replace_file = [](const fs::path& temporary, const fs::path& destination) {
    if (destination.filename() == "map.pak") {
      throw fs::filesystem_error("held", temporary, destination, std::make_error_code(std::errc::permission_denied));
    }
    fs::rename(temporary, destination);
  };
  const UpdateResult cut = check_and_apply_update(launcher(), nullptr, seams);
  EXPECT_FALSE(cut.ok);
  EXPECT_THAT(cut.message, ::testing::HasSubstr("locked"));
  EXPECT_EQ(read_file(marker(UPDATER_SEQUENCE_MARKER)), "9");

  const auto result = run(GetParam(), release(release_files(), "2.0", 8));
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.message, ::testing::HasSubstr("sequence number 8 is lower than 9"));
}

// A record of installed releases that can't be read fails the update closed:
// taken for "none recorded", it would let any older release in.
TEST_P(SignedUpdatePaths, ARecordOfReleasesThatCantBeReadRefusesTheUpdate) {
  struct Spoiled {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    const char* reason;
  };
  for (const Spoiled& spoiled :
       {Spoiled{"a folder", [](const fs::path& record) { fs::create_directories(record / "inside"); }, "is not a file"},
        Spoiled{"damaged", [](const fs::path& record) { write_file(record, "ten"); },
                "does not hold a release sequence number"},
        Spoiled{"empty", [](const fs::path& record) { write_file(record, ""); },
                "does not hold a release sequence number"}}) {
    SCOPED_TRACE(spoiled.name);
    const fs::path record = marker(UPDATER_SEQUENCE_MARKER);
    fs::remove_all(record);
    spoiled.spoil(record);
    const auto before = testing::tree_listing(install());

    const auto result = run(GetParam(), release(release_files(), "2.0", 9));

    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.message, ::testing::StartsWith("Update download/apply failed: the record of installed releases "
                                                      "can't be read: "));
    EXPECT_THAT(result.message, ::testing::HasSubstr(spoiled.reason));
    EXPECT_EQ(testing::tree_listing(install()), before);
    EXPECT_FALSE(fs::exists(marker(".launcher_remote_version.txt")));
  }
}

// An installation takes only a release of the channel it follows; any other
// is refused at the release gate, before anything is written or recorded.
TEST_P(SignedUpdatePaths, AReleaseOfAnotherChannelIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::optional<std::string> followed;  // updateChannel; nothing: no such line
    std::optional<std::string> released;  // nothing: no extension
    std::string refusal;                  // "": installed
  };
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, ""},
      {std::nullopt, "test", ""},
      {"", "live", ""},
      {"test", "test", ""},
      {"test", "live", "This release is for the 'live' channel; this installation follows 'test'."},
      {"live", "test", "This release is for the 'test' channel; this installation follows 'live'."},
      {"test", std::nullopt, "This release names no channel; this installation follows 'test'."},
      {"live", std::nullopt, "This release names no channel; this installation follows 'live'."},
  };
  const auto files = release_files();
  for (const auto& item : cases) {
    SCOPED_TRACE("follows " + item.followed.value_or("(none)") + ", release for " + item.released.value_or("(none)"));
    fs::remove_all(install());
    fs::remove_all(launcher());
    fs::create_directories(launcher());
    write_file(install() / "a.txt", "alpha, release 1");
    write_file(install() / "LiveServerClient" / "qorvex.exe", "old client");
    configure({key_.public_key()}, item.followed ? "updateChannel=" + *item.followed + "\n" : "");
    const auto before = testing::tree_listing(install());

    const std::string archive = release_for(item.released, files);
    server_.reset_count();
    const UpdateResult result = run(GetParam(), archive);

    if (item.refusal.empty()) {
      EXPECT_EQ(result.message, "Updated to 2.0.");
      for (const auto& file : files) EXPECT_EQ(read_file(install() / file.name), file.content) << file.name;
      EXPECT_FALSE(fs::exists(install() / std::string(RELEASE_EXTENSION_MEMBER)));
      EXPECT_EQ(read_file(marker(UPDATER_SEQUENCE_MARKER)), "9");
      continue;
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Update download/apply failed: " + item.refusal);
    // Refused while reading in place, not after falling back to a download.
    if (GetParam() == Path::Ranged) {
      EXPECT_LT(server_.bytes_sent(), archive.size() / 2);
    }
    EXPECT_EQ(testing::tree_listing(install()), before);
    EXPECT_FALSE(fs::exists(marker(UPDATER_SEQUENCE_MARKER)));
    EXPECT_FALSE(fs::exists(marker(".launcher_remote_version.txt")));
    EXPECT_FALSE(InstalledFiles::load(marker(INSTALLED_FILES_RECORD)).vouches());
  }
}

// A repair judges the files against the release it would take: one of
// another channel mends nothing.
TEST_P(SignedUpdatePaths, ARepairRefusesAReleaseOfAnotherChannel) {
  const auto files = release_files();
  configure({key_.public_key()}, "updateChannel=test\n");
  ASSERT_EQ(run(GetParam(), release_for("test", files)).message, "Updated to 2.0.");
  fs::remove(install() / "a.txt");
  const auto before = testing::tree_listing(install());
  server_.publish("2.0", {release_for("live", files, "2.0", 10), "\"live\"", ""});

  const RepairResult result = repair_installation(launcher());

  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message,
            "Update download/apply failed: This release is for the 'live' channel; this installation follows 'test'.");
  EXPECT_EQ(testing::tree_listing(install()), before);
  EXPECT_EQ(read_file(marker(UPDATER_SEQUENCE_MARKER)), "9");
}

// The channel is known only from what is signed: without a key, an
// installation that follows one takes nothing, not even an unsigned archive;
// a channel that can't be one is said as such.
TEST_P(SignedUpdatePaths, AChannelWithoutAKeyOrOfNoUsableNameTakesNothing) {
  struct Case {
    std::string properties;
    std::string refusal;
  };
  for (const Case& item : {Case{"updateChannel=test\n", std::string(CHANNEL_WITHOUT_KEY_REFUSAL)},
                           Case{"updateChannel=te st\nupdatePublicKey=" + public_key_line(key_.public_key()) + "\n",
                                "updateChannel in launcher.properties can't be used: a channel's name holds only "
                                "letters, digits, '.', '_' and '-'."}}) {
    SCOPED_TRACE(item.properties);
    configure({}, item.properties);
    const auto before = testing::tree_listing(install());
    const UpdateResult result = run(GetParam(), zip_bytes(release_files()));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Update download/apply failed: " + item.refusal);
    EXPECT_EQ(testing::tree_listing(install()), before);
    EXPECT_FALSE(fs::exists(marker(".launcher_remote_version.txt")));
  }
}

// Unsigned, a member named like the release extension vouches for nothing:
// it is not installed, and the files beside it are.
TEST_P(SignedUpdatePaths, AnUnsignedArchivesExtensionIsNeitherInstalledNorTrusted) {
  configure({});
  auto members = release_files();
  members.push_back({std::string(RELEASE_EXTENSION_MEMBER), serialise_release_extension({.channel = "test", .chunked = {}})});
  EXPECT_EQ(run(GetParam(), zip_bytes(members)).message, "Updated to 2.0.");
  EXPECT_FALSE(fs::exists(install() / std::string(RELEASE_EXTENSION_MEMBER)));
  for (const auto& file : release_files()) EXPECT_EQ(read_file(install() / file.name), file.content) << file.name;
}

// A release packed by the publisher of before channels (committed with its
// public key and the folder it packed): installed as it always was, and
// refused by an installation that follows a channel, since it names none.
TEST_P(SignedUpdatePaths, AReleasePackedBeforeChannelsIsInstalled) {
  const fs::path fixture = fs::path(TALLEMOR_UPDATER_FIXTURES) / "release_packed_before_channels";
  const std::string archive = read_file(fixture / "release.zip");
  const PublicKey key = parse_public_key(read_file(fixture / "release.pub"));
  const std::vector<std::string> names{"a.txt", "LiveServerClient/qorvex.exe", "data/map.pak"};

  configure({key}, "updateChannel=test\n");
  const auto before = testing::tree_listing(install());
  EXPECT_EQ(run(GetParam(), archive, "1.0").message,
            "Update download/apply failed: This release names no channel; this installation follows 'test'.");
  EXPECT_EQ(testing::tree_listing(install()), before);

  configure({key});
  EXPECT_EQ(run(GetParam(), archive, "1.0").message, "Updated to 1.0.");
  for (const auto& name : names) EXPECT_EQ(read_file(install() / name), read_file(fixture / "game" / name)) << name;
  EXPECT_EQ(read_file(marker(UPDATER_SEQUENCE_MARKER)), "3");
}

INSTANTIATE_TEST_SUITE_P(Paths, SignedUpdatePaths, ::testing::Values(Path::Ranged, Path::Full),
                         [](const auto& info) { return info.param == Path::Ranged ? "Ranged" : "Full"; });

// Each kind of tampering, on each path: the update fails with a reason that
// names the problem, and the installation and its markers stay as they were.
struct Tampering {
  const char* name;
  std::string (*archive)(const SignedUpdate& test);
  const char* reason;
};

class SignedUpdateTampering : public SignedUpdate,
                              public ::testing::WithParamInterface<std::tuple<Tampering, Path>> {};

TEST_P(SignedUpdateTampering, IsRefusedAndChangesNothing) {
  const auto& [tampering, path] = GetParam();
  write_file(marker(UPDATER_SEQUENCE_MARKER), "9");
  const std::string archive = tampering.archive(*this);
  const auto before = testing::tree_listing(install());
  const auto result = run(path, archive);
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.message, ::testing::StartsWith("Update download/apply failed: "));
  EXPECT_THAT(result.message, ::testing::HasSubstr(tampering.reason));
  EXPECT_EQ(testing::tree_listing(install()), before);
  EXPECT_EQ(read_file(marker(UPDATER_SEQUENCE_MARKER)), "9");
  EXPECT_FALSE(fs::exists(marker(".launcher_remote_version.txt")));
}

std::string with_first_file_changed(const SignedUpdate& test) {
  auto files = release_files();
  const std::string text = serialise_release_manifest(manifest_of(files, "2.0", 9));
  files[0].content[0] = 'A';
  return signed_archive(files, text, test.sign(text, test.key()));
}

const SecretKey& key_of(const SignedUpdate& test) { return test.key(); }


INSTANTIATE_TEST_SUITE_P(
    Kinds, SignedUpdateTampering,
    ::testing::Combine(
        ::testing::Values(
            Tampering{"MemberChangedAfterSigning", with_first_file_changed,
                      "'a.txt' does not have the content the manifest lists"},
            Tampering{"LargeMemberChangedAfterSigning",
                      [](const SignedUpdate& test) {
                        std::vector<ZipEntry> files{large_member('x')};
                        const std::string text = serialise_release_manifest(manifest_of(files, "2.0", 9));
                        files = {large_member('y')};
                        return signed_archive(files, text, test.sign(text, key_of(test)));
                      },
                      "'data/large.pak' does not have the content the manifest lists"},
            Tampering{"MemberInANewFolderChangedAfterSigning",
                      [](const SignedUpdate& test) {
                        std::vector<ZipEntry> files{{"new/deeper/b.txt", "bravo"}};
                        const std::string text = serialise_release_manifest(manifest_of(files, "2.0", 9));
                        files[0].content = "Bravo";
                        return signed_archive(files, text, test.sign(text, key_of(test)));
                      },
                      "'new/deeper/b.txt' does not have the content the manifest lists"},
            Tampering{"MemberAdded",
                      [](const SignedUpdate& test) {
                        auto files = release_files();
                        const std::string text = serialise_release_manifest(manifest_of(files, "2.0", 9));
                        files.push_back({"extra.dll", "added later"});
                        return signed_archive(files, text, test.sign(text, key_of(test)));
                      },
                      "'extra.dll' is in the archive but not in the manifest"},
            // A folder entry no listed file lies in is covered by no signature:
            // named like a marker, it once read as "no release recorded".
            Tampering{"FolderNamedLikeTheSequenceRecordAdded",
                      [](const SignedUpdate& test) {
                        auto files = release_files();
                        const std::string text = serialise_release_manifest(manifest_of(files, "2.0", 9));
                        files.push_back({std::string(UPDATER_SEQUENCE_MARKER) + "/", ""});
                        return signed_archive(files, text, test.sign(text, key_of(test)));
                      },
                      "'.launcher_release_sequence.txt/' is a folder with no listed file in it."},
            Tampering{"FolderWhereAVersionFileGoesAdded",
                      [](const SignedUpdate& test) {
                        auto files = release_files();
                        const std::string text = serialise_release_manifest(manifest_of(files, "2.0", 9));
                        files.insert(files.begin(), {"version.txt/", ""});
                        return signed_archive(files, text, test.sign(text, key_of(test)));
                      },
                      "'version.txt/' is a folder with no listed file in it."},
            Tampering{"MemberRemoved",
                      [](const SignedUpdate& test) {
                        auto files = release_files();
                        const std::string text = serialise_release_manifest(manifest_of(files, "2.0", 9));
                        files.pop_back();
                        return signed_archive(files, text, test.sign(text, key_of(test)));
                      },
                      "'data/map.pak' is in the manifest but not in the archive"},
            Tampering{"ManifestEdited",
                      [](const SignedUpdate& test) {
                        const auto files = release_files();
                        const std::string text = serialise_release_manifest(manifest_of(files, "2.0", 9));
                        std::string edited = text;
                        edited.replace(edited.find("\"sequence\": 9"), 13, "\"sequence\": 8");
                        return signed_archive(files, edited, test.sign(text, key_of(test)));
                      },
                      "the signature does not match the signed content"},
            Tampering{"SignedByAnotherKey",
                      [](const SignedUpdate& test) {
                        const auto files = release_files();
                        const std::string text = serialise_release_manifest(manifest_of(files, "2.0", 9));
                        return signed_archive(files, text, test.sign(text, SecretKey::generate()));
                      },
                      "the signature matches no listed key"},
            Tampering{"LowerSequence",
                      [](const SignedUpdate& test) { return test.release(release_files(), "2.0", 8); },
                      "sequence number 8 is lower than 9"},
            Tampering{"Expired",
                      [](const SignedUpdate& test) {
                        const auto files = release_files();
                        ReleaseManifest manifest = manifest_of(files, "2.0", 9);
                        manifest.expires = *parse_utc_timestamp("2020-01-01T00:00:00Z");
                        const std::string text = serialise_release_manifest(manifest);
                        return signed_archive(files, text, test.sign(text, key_of(test)));
                      },
                      "expired on 2020-01-01T00:00:00Z"},
            // Not tampering, but refused as early: the text announced another release.
            Tampering{"ManifestOfAnotherVersion",
                      [](const SignedUpdate& test) { return test.release(release_files(), "1.9", 9); },
                      "the archive holds version '1.9' but the version file says '2.0'"},
            Tampering{"NoManifest", [](const SignedUpdate&) { return zip_bytes(release_files()); },
                      "The archive has no manifest"},
            Tampering{"TruncatedSignature",
                      [](const SignedUpdate& test) {
                        const auto files = release_files();
                        const std::string text = serialise_release_manifest(manifest_of(files, "2.0", 9));
                        const std::string signature = test.sign(text, key_of(test));
                        return signed_archive(files, text, signature.substr(0, signature.size() / 2));
                      },
                      "the signature is damaged"}),
        ::testing::Values(Path::Ranged, Path::Full)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Path::Ranged ? "_Ranged" : "_Full");
    });

// Recording a release that can't be written is a failure, not a silence.
TEST(AppliedSequence, ARecordThatCantBeWrittenThrows) {
  testing::TempDir dir;
  write_file(dir / "folder", "a file where the record's folder should be");
  EXPECT_THROW(record_applied_sequence(dir / "folder" / UPDATER_SEQUENCE_MARKER, 10), Error);
  record_applied_sequence(dir / UPDATER_SEQUENCE_MARKER, 10);
  record_applied_sequence(dir / UPDATER_SEQUENCE_MARKER, 9);
  EXPECT_EQ(read_applied_sequence(dir / UPDATER_SEQUENCE_MARKER), 10u);
  EXPECT_EQ(read_applied_sequence(dir / "none"), std::nullopt);
}

// Without a key, a plain archive updates exactly as before.
TEST_F(SignedUpdate, WithoutAKeyAPlainArchiveUpdatesAsBefore) {
  configure({});
  EXPECT_EQ(run(Path::Ranged, zip_bytes(release_files())).message, "Updated to 2.0.");
  EXPECT_EQ(read_file(install() / "a.txt"), release_files()[0].content);
  EXPECT_FALSE(fs::exists(marker(UPDATER_SEQUENCE_MARKER)));
}

}  // namespace
}  // namespace tallemor
