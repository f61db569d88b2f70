/*
 * Builds signed release archives, changes them in one way at a time, and checks the reasons they
 * are refused for. A release starts as a list of files; a manifest with their sizes and hashes is
 * made from it, turned into text and signed, and both go into the zip ahead of the files. The
 * fixture then reads the archive back in two stages: read_signed_manifest judges the manifest and
 * its signature and throws when it refuses, and release_problems compares the members with the
 * manifest. Cases reach members by index, so they depend on the order in which the archive is put
 * together.
 */
#include "release_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "minisign_signature.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::TempDir;
using testing::ZipEntry;

using namespace std::chrono_literals;

// A fixed time in place of the real clock, so the expiry cases can sit one second to either side
// of it and give the same result on any day.
const TimePoint NOW = *parse_utc_timestamp("2026-06-01T00:00:00Z");

// Behind the manifest at 0 and the signature at 1, these become members 2, 3 and 4 of an archive.
// The cases below use those numbers, so a file added or moved here shifts them.
std::vector<ZipEntry> release_files() {
  return {{"bin/game.exe", testing::patterned_bytes(70000, 1)}, {"data/a.txt", "alpha"}, {"readme.txt", "hello"}};
}

// Lists each file with its real size and hash, so a release made from it is accepted until a test
// changes something. No expiry is set here; the cases that need one add it before signing.
ReleaseManifest manifest_of(const std::vector<ZipEntry>& files) {
  ReleaseManifest manifest;
  manifest.version = "2.0";
  manifest.sequence = 9;
  for (const auto& file : files) manifest.files.push_back({file.name, file.content.size(), blake2b_256(file.content)});
  return manifest;
}

// The archive's members: the manifest and its signature first, then the files.
std::vector<ZipEntry> archive_members(const std::string& manifest, const std::string& signature,
                                      const std::vector<ZipEntry>& files) {
  std::vector<ZipEntry> members{{std::string(MANIFEST_MEMBER), manifest}, {std::string(MANIFEST_SIGNATURE_MEMBER), signature}};
  members.insert(members.end(), files.begin(), files.end());
  return members;
}

// Holds the keys and the folder the tests share, and turns a list of members into the list of
// reasons an archive is refused for. An empty list means it was accepted.
class ReleaseArchive : public ::testing::Test {
 protected:
  std::vector<ZipEntry> signed_release(const std::vector<ZipEntry>& files, const SecretKey& signer,
                                       const ReleaseManifest& manifest) const {
    // Serialised once and used for both the signature and the member, because the signature covers
    // the exact bytes stored.
    const std::string text = serialise_release_manifest(manifest);
    return archive_members(text, sign_message(text, signer, "release 2.0 sequence 9"), files);
  }
  std::vector<ZipEntry> signed_release(const std::vector<ZipEntry>& files) const {
    return signed_release(files, key, manifest_of(files));
  }

  // Every reason the archive is refused for, as the launcher judges it.
  // `duplicate` names a member to store twice: libzip writes no two members
  // of one name, so the second is written as the name with its last letter
  // replaced by '~' and renamed in the archive's bytes.
  std::vector<std::string> problems(const std::vector<ZipEntry>& members, const std::vector<PublicKey>& keys,
                                    std::optional<std::size_t>* signer = nullptr,
                                    const std::string& duplicate = "") const {
    const auto file = dir / "release.zip";
    // A test may call this many times with the same path, so the archive of the last call is
    // removed before a new one is written.
    std::filesystem::remove(file);
    testing::write_zip(file, members);
    if (!duplicate.empty()) {
      const std::string stand_in = duplicate.substr(0, duplicate.size() - 1) + "~";
      std::string bytes = testing::read_file(file);
      // A zip names a member in its local header and again in the central directory, so each
      // occurrence is replaced. The new name has the same length, as with "readme.tx~" and
      // "readme.txt", so offsets and sizes in the archive stay right.
      for (auto at = bytes.find(stand_in); at != std::string::npos; at = bytes.find(stand_in, at + 1)) {
        bytes.replace(at, stand_in.size(), duplicate);
      }
      testing::write_file(file, bytes);
    }
    return problems_of(file, keys, signer);
  }

  // Every reason the archive at `file` is refused for.
  std::vector<std::string> problems_of(const std::filesystem::path& file, const std::vector<PublicKey>& keys,
                                       std::optional<std::size_t>* signer = nullptr) const {
    // Opened outside the try block: an archive that can't be opened at all is an error of the test
    // and not a reason for refusal.
    const ZipReader archive(file);
    try {
      const SignedManifest release = read_signed_manifest(archive, keys, NOW);
      // Set once the manifest and its signature have passed; after a refusal the caller's value
      // stays as it was.
      if (signer != nullptr) *signer = release.key_index;
      return release_problems(archive, release.manifest);
    } catch (const ReleaseRefused& refused) {
      // A refusal here ends the judging before members are compared, so it is the one reason
      // returned. The second stage can return several.
      return {refused.what()};
    }
  }

  // The bytes of an archive of `members`.
  std::string zip_bytes(const std::vector<ZipEntry>& members) const {
    // Not the name problems() uses, so building bytes here leaves an archive under test alone.
    const auto file = dir / "members.zip";
    std::filesystem::remove(file);
    testing::write_zip(file, members);
    return testing::read_file(file);
  }

  TempDir dir;
  // Listed as accepted in the tests, while other_key stands for a signer who isn't, except where a
  // rotation lists both. Both are made anew for each test.
  SecretKey key = SecretKey::generate();
  SecretKey other_key = SecretKey::generate();
};

// Folders are not listed: a folder entry is covered by the listed files
// below it, and one with none below it (which extraction would still create)
// is covered by nothing.
TEST_F(ReleaseArchive, AcceptsFolderEntriesOnlyAboveListedFiles) {
  auto members = signed_release(release_files());
  // Added after signing, so the manifest knows nothing of these folders. They pass because
  // bin/game.exe and data/a.txt lie below them; the second shows that a backslash at the end marks
  // a folder as well.
  members.push_back({"bin/", ""});
  members.push_back({"data\\", ""});
  std::optional<std::size_t> signer;
  EXPECT_THAT(problems(members, {key.public_key()}, &signer), IsEmpty());
  EXPECT_EQ(signer, 0u);
  members.push_back({"empty/", ""});
  // Has the name of a listed file, but nothing listed lies below it. A match on the name alone
  // would wrongly accept it, and extraction would meet a folder where the file belongs.
  members.push_back({"bin/game.exe/", ""});
  EXPECT_THAT(problems(members, {key.public_key()}),
              ::testing::ElementsAre("'empty/' is a folder with no listed file in it.",
                                     "'bin/game.exe/' is a folder with no listed file in it."));
}

TEST_F(ReleaseArchive, RefusesEveryChangeAfterSigningWithAPlainReason) {
  struct Case {
    const char* what;
    // A function and not a finished list, so each archive is built when its case runs and under
    // its trace.
    std::function<std::vector<ZipEntry>()> members;
    std::string reason;  // empty: accepted
    std::string duplicate = "";
  };
  const std::vector<Case> cases{
      {"a member's bytes changed, same size",
       [&] {
         auto files = release_files();
         const auto members = signed_release(files);
         auto changed = members;
         // "hellO" is five bytes like "hello", so the size check passes and the hash has to find
         // the change.
         changed[4].content = "hellO";
         return changed;
       },
       "'readme.txt' does not have the content the manifest lists"},
      {"a member's bytes changed, other size",
       [&] {
         auto members = signed_release(release_files());
         // Eight bytes for five. The hash differs too, but the size is the one reason expected.
         members[3].content = "alphabet";
         return members;
       },
       "'data/a.txt' has 8 bytes where the manifest lists 5"},
      {"a member added",
       [&] {
         auto members = signed_release(release_files());
         members.push_back({"bin/extra.dll", "MZ"});
         return members;
       },
       "'bin/extra.dll' is in the archive but not in the manifest"},
      {"a member added twice under a listed name",
       [&] {
         auto members = signed_release(release_files());
         members.push_back({"readme.tx~", "hello"});
         return members;
       },
       "'readme.txt' is in the archive twice", "readme.txt"},
      {"a member removed",
       [&] {
         auto members = signed_release(release_files());
         // Member 2 is bin/game.exe, the first behind the manifest and its signature.
         members.erase(members.begin() + 2);
         return members;
       },
       "'bin/game.exe' is in the manifest but not in the archive"},
      {"the manifest edited to match a changed member",
       [&] {
         auto members = signed_release(release_files());
         auto files = release_files();
         files[2].content = "evil!";
         // The new manifest agrees with the changed member, so sizes and hashes would all match.
         // The signature was made for the old text and is what stops it.
         members[0].content = serialise_release_manifest(manifest_of(files));
         members[4].content = "evil!";
         return members;
       },
       "the signature does not match the signed content"},
      {"signed by another key", [&] { return signed_release(release_files(), other_key, manifest_of(release_files())); },
       "the signature matches no listed key"},
      {"a truncated signature",
       [&] {
         auto members = signed_release(release_files());
         // The cut falls in the last line, the global signature, so its length is wrong and it
         // counts as damaged.
         members[1].content.resize(members[1].content.size() - 30);
         return members;
       },
       "the signature is damaged"},
      {"no manifest",
       [&] {
         auto members = signed_release(release_files());
         members.erase(members.begin());
         return members;
       },
       "has no manifest"},
      {"no signature",
       [&] {
         auto members = signed_release(release_files());
         // With member 1 gone the manifest is still there, which separates an unsigned archive
         // from one that has no manifest.
         members.erase(members.begin() + 1);
         return members;
       },
       "is not signed"},
      {"the manifest twice",
       [&] {
         auto members = signed_release(release_files());
         // Both copies hold the same signed text, so neither is wrong by itself. The archive is
         // refused because nothing says which one counts.
         members.push_back({".launcher_manifest.jso~", members[0].content});
         return members;
       },
       "holds '.launcher_manifest.json' twice", ".launcher_manifest.json"},
      {"a malformed manifest, signed",
       [&] {
         ReleaseManifest manifest = manifest_of(release_files());
         std::string text = serialise_release_manifest(manifest);
         // The text replaced is 11 characters long, from the opening quote to the 1. The edit
         // comes before signing, so the signature is good and the format number is what must be
         // refused.
         text.replace(text.find("\"format\": 1"), 11, "\"format\": 7");
         return archive_members(text, sign_message(text, key, "c"), release_files());
       },
       "format 7"},
      {"expired",
       [&] {
         ReleaseManifest manifest = manifest_of(release_files());
         // One second in the past by the test's clock, so the reason names the last second of the
         // day before. The case after this one sets one second ahead and must pass.
         manifest.expires = NOW - 1s;
         return signed_release(release_files(), key, manifest);
       },
       "expired on 2026-05-31T23:59:59Z"},
      {"expiring later",
       [&] {
         ReleaseManifest manifest = manifest_of(release_files());
         manifest.expires = NOW + 1s;
         return signed_release(release_files(), key, manifest);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = problems(c.members(), {key.public_key()}, nullptr, c.duplicate);
    if (c.reason.empty()) {
      EXPECT_THAT(found, IsEmpty());
    } else {
      // Exactly one reason is expected, so a change that also set off a second complaint would
      // fail here.
      EXPECT_THAT(found, ElementsAre(HasSubstr(c.reason)));
    }
  }
}

// The manifest and its signature are read whole before they are checked, so
// neither may be larger than one can be: a signature is a few short lines, a
// manifest a few lines a member. Their directory entries may understate them.
TEST_F(ReleaseArchive, RefusesAManifestOrSignatureLargerThanOneCanBe) {
  const std::string signature_too_large =
      "manifest signature ('" + std::string(MANIFEST_SIGNATURE_MEMBER) + "') has more than";
  const std::string manifest_too_large = "manifest ('" + std::string(MANIFEST_MEMBER) + "') has more than";
  // Far more than either may have with the members of release_files().
  const std::string padding(1 << 20, '\n');
  // Stored, with the directory giving the size before `padding` was added.
  auto understated = [&](std::vector<ZipEntry> members, std::size_t at) {
    // Taken before the padding is added; this is the size the archive will go on claiming.
    const auto stated = static_cast<std::uint32_t>(members[at].content.size());
    members[at].content += padding;
    // Stored without compression, so the padding takes up its full megabyte in the archive as
    // well.
    members[at].stored = true;
    // 22 and 24 are the offsets of the uncompressed size in a zip's local header and in its
    // directory entry. Both get the old size, so a reader that trusted them would expect a small
    // member.
    return testing::with_member_field(zip_bytes(members), members[at].name, 22, 24, stated);
  };
  // Signs whatever text it is given, so even a padded or rewritten manifest carries a good
  // signature and can't be refused for that.
  auto signed_text = [&](const std::string& text, const std::vector<ZipEntry>& files) {
    return archive_members(text, sign_message(text, key, "c"), files);
  };
  // Long names, in a manifest whose writer escapes every letter outside
  // ASCII ("\u00e9", six bytes for two): past the fixed allowance, within
  // what the members allow.
  std::vector<ZipEntry> long_names;
  // Sixty names of 1000 letters, two bytes each, so 120,000 bytes of letters, and three times that
  // once escaped. The number at the end keeps the names apart.
  for (int i = 0; i < 60; ++i) {
    std::string name;
    for (int letter = 0; letter < 1000; ++letter) name += "\xC3\xA9";
    long_names.push_back({name + std::to_string(i), "x"});
  }
  std::string escaped_manifest = serialise_release_manifest(manifest_of(long_names));
  const std::string e_acute = "\xC3\xA9";
  // The search goes on from the place just replaced. The escape is plain ASCII and can't match
  // again, so the loop moves forward and ends.
  for (auto at = escaped_manifest.find(e_acute); at != std::string::npos; at = escaped_manifest.find(e_acute, at)) {
    escaped_manifest.replace(at, e_acute.size(), "\\u00e9");
  }
  const std::string manifest_text = serialise_release_manifest(manifest_of(release_files()));

  struct Case {
    const char* what;
    std::function<std::string()> archive;
    std::string reason;  // empty: accepted
  };
  // The padding is newlines, which JSON allows after its value, so the padded manifest stays well
  // formed and its size is the one thing against it. The last case guards the other side: a large
  // manifest that its member names account for must pass.
  const std::vector<Case> cases{
      {"a signature padded past any signature's size",
       [&] {
         auto members = signed_release(release_files());
         members[1].content += padding;
         return zip_bytes(members);
       },
       signature_too_large},
      {"a signature larger than its directory says", [&] { return understated(signed_release(release_files()), 1); },
       signature_too_large},
      {"a signed manifest padded far past what its members need",
       [&] { return zip_bytes(signed_text(manifest_text + padding, release_files())); }, manifest_too_large},
      {"a manifest larger than its directory says",
       [&] { return understated(signed_text(manifest_text, release_files()), 0); }, manifest_too_large},
      {"a manifest of long names, escaped", [&] { return zip_bytes(signed_text(escaped_manifest, long_names)); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = dir / "release.zip";
    testing::write_file(file, c.archive());
    const auto found = problems_of(file, {key.public_key()});
    if (c.reason.empty()) {
      EXPECT_THAT(found, IsEmpty());
    } else {
      EXPECT_THAT(found, ElementsAre(HasSubstr(c.reason)));
    }
  }
}

// The release checks inflate members as extraction does: bytes after a
// member's Deflate stream, inside the stored size its headers give, make it
// damaged here too, so the publisher's verify never passes a release the
// launcher would refuse.
TEST_F(ReleaseArchive, BytesAfterAMembersDeflateStreamAreAProblem) {
  auto files = release_files();
  // Placed right behind data/a.txt and stored uncompressed, so the bytes that follow that member
  // in the file are known to be there and can be claimed by it.
  files.insert(files.begin() + 2, {"filler.bin", testing::patterned_bytes(4096, 3), true});
  auto members = signed_release(files);
  const auto file = dir / "padded.zip";
  testing::write_zip(file, members);
  std::uint64_t stored = 0;
  {
    // The block closes the reader before the file is written again under the same name.
    const ZipReader archive(file);
    for (std::uint64_t index = 0; index < archive.member_count(); ++index) {
      if (archive.member_name(index) == "data/a.txt") stored = archive.member_stat(index).compressed_size;
    }
  }
  // Stays 0 if the member wasn't found, and the enlarged size below would then mean nothing.
  ASSERT_GT(stored, 0u);
  // The same archive passes before the edit, so the problem found afterwards comes from the
  // changed size alone.
  EXPECT_THAT(problems_of(file, {key.public_key()}), IsEmpty());
  // The padding runs into the stored filler behind it, so every offset holds.
  testing::write_file(file, testing::with_member_stored_size(testing::read_file(file), "data/a.txt",
                                                             static_cast<std::uint32_t>(stored + 5)));
  // The content still inflates to "alpha" with the right size and hash. What is refused is the
  // five extra bytes the member now claims.
  EXPECT_THAT(problems_of(file, {key.public_key()}),
              ElementsAre(AllOf(HasSubstr("data/a.txt"), HasSubstr("followed by bytes that belong to no member"))));
}

TEST_F(ReleaseArchive, EitherKeyOfARotationIsAccepted) {
  const std::vector<PublicKey> rotation{key.public_key(), other_key.public_key()};
  // The first round signs with the key at position 0, the second with the one at position 1; both
  // must pass, and the index reported must be the signer's.
  for (std::size_t signer_index : {0u, 1u}) {
    const SecretKey& signer = signer_index == 0 ? key : other_key;
    std::optional<std::size_t> signer_found;
    EXPECT_THAT(problems(signed_release(release_files(), signer, manifest_of(release_files())), rotation, &signer_found),
                IsEmpty());
    EXPECT_EQ(signer_found, signer_index);
  }
}

TEST_F(ReleaseArchive, ContentProblemComparesSizeBeforeHash) {
  const ManifestEntry entry{"a.bin", 3, blake2b_256("abc")};
  EXPECT_FALSE(content_problem(entry, 3, blake2b_256("abc")).has_value());
  // Size and hash are both wrong here, and the size is the one named. The next check keeps the
  // size at 3, so the hash decides.
  EXPECT_THAT(content_problem(entry, 4, blake2b_256("abcd")).value_or(""), HasSubstr("has 4 bytes"));
  EXPECT_THAT(content_problem(entry, 3, blake2b_256("abd")).value_or(""), HasSubstr("does not have the content"));
}

}  // namespace
}  // namespace tallemor
