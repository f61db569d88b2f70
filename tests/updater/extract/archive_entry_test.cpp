// What each kind of archive entry becomes, on the signed and the unsigned
// path, as decided once and as the release checks and the extraction plan
// then act on it: the two must never disagree.
#include "archive_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "release_archive.h"
#include "safe_extract.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

using Becomes = ArchiveEntry::Becomes;

struct EntryCase {
  std::string name;
  Becomes signed_becomes;
  bool covered;  // by the signature of a manifest listing "listed.txt" and "data/a.txt"
  Becomes unsigned_becomes;
  std::string relative;  // where a File or Folder lands
  std::string refusal;   // a part of the reason the archive is refused; "": none
};

const std::vector<EntryCase> CASES{
    {"listed.txt", Becomes::File, true, Becomes::File, "listed.txt", ""},
    {"unlisted.txt", Becomes::File, false, Becomes::File, "unlisted.txt", ""},
    {"a/./b//c.txt", Becomes::File, false, Becomes::File, "a/b/c.txt", ""},
    {"data/", Becomes::Folder, true, Becomes::Folder, "data", ""},
    {"data\\", Becomes::Folder, true, Becomes::Folder, "data", ""},
    {"empty/", Becomes::Folder, false, Becomes::Folder, "empty", ""},
    {"listed.txt/", Becomes::Folder, false, Becomes::Folder, "listed.txt", ""},
    {"./", Becomes::Root, true, Becomes::Root, "", ""},
    {"../up.txt", Becomes::Outside, false, Becomes::Outside, "", ""},
    {"x/../../up/", Becomes::Outside, false, Becomes::Outside, "", ""},
    {"C:/drive.txt", Becomes::Outside, false, Becomes::Outside, "", ""},
    {"../aux.txt", Becomes::Outside, false, Becomes::Outside, "", "reserves for a device"},
    {"aux.txt", Becomes::File, false, Becomes::File, "aux.txt", "reserves for a device"},
    {"data/a:b.txt", Becomes::File, false, Becomes::File, "data/a:b.txt", "does not allow"},
    {".LAUNCHER_update.lock", Becomes::File, false, Becomes::File, ".LAUNCHER_update.lock", "keeps for itself"},
    {"data/game.exe.update_tmp", Becomes::File, false, Becomes::File, "data/game.exe.update_tmp",
     "launcher's own temporary"},
    {"GAMEDA~1.PAK", Becomes::File, false, Becomes::File, "GAMEDA~1.PAK", "short name"},
    {std::string(MANIFEST_MEMBER), Becomes::ReleaseMember, true, Becomes::File, std::string(MANIFEST_MEMBER), ""},
    {std::string(MANIFEST_SIGNATURE_MEMBER), Becomes::ReleaseMember, true, Becomes::File,
     std::string(MANIFEST_SIGNATURE_MEMBER), ""},
    // Never extracted; signed, covered only by a listing (see below).
    {std::string(RELEASE_EXTENSION_MEMBER), Becomes::ReleaseExtension, false, Becomes::ReleaseExtension, "", ""},
    // Only the exact root name is the extension.
    {".LAUNCHER_RELEASE.JSON", Becomes::File, false, Becomes::File, ".LAUNCHER_RELEASE.JSON", ""},
    {"data/.launcher_release.json", Becomes::File, false, Becomes::File, "data/.launcher_release.json", ""},
};

ReleaseManifest listing(const std::vector<std::string>& names) {
  ReleaseManifest manifest;
  manifest.version = "1.0";
  for (const auto& name : names) manifest.files.push_back({name, 1, blake2b_256("x")});
  // Sorted by name, as parsing leaves them.
  std::ranges::sort(manifest.files, {}, &ManifestEntry::name);
  return manifest;
}

// The problems the release checks name for `name`, in an archive that holds
// it beside "data/a.txt" and a manifest listing "data/a.txt" and "listed.txt".
std::vector<std::string> signed_problems_of(const ZipReader& archive, const std::string& name) {
  std::vector<std::string> mentioning;
  for (auto& problem : membership_problems(archive, listing({"data/a.txt", "listed.txt"}))) {
    if (problem.starts_with("'" + name + "'")) mentioning.push_back(problem);
  }
  return mentioning;
}

TEST(ArchiveEntries, EachKindBecomesTheSameForTheReleaseChecksAndTheExtractionPlan) {
  testing::TempDir dir;
  for (const auto& entry : CASES) {
    SCOPED_TRACE(entry.name);
    for (const bool is_signed : {true, false}) {
      SCOPED_TRACE(is_signed ? "signed" : "unsigned");
      const ArchiveEntry decided = classify_entry(entry.name, is_signed);
      const Becomes becomes = is_signed ? entry.signed_becomes : entry.unsigned_becomes;
      EXPECT_EQ(decided.becomes, becomes);
      if (decided.written()) {
        EXPECT_EQ(decided.relative(), entry.relative);
      }
      const bool refused = becomes != Becomes::ReleaseMember && !entry.refusal.empty();
      EXPECT_EQ(decided.refusal.has_value(), refused);
      if (refused) {
        EXPECT_THAT(*decided.refusal, ::testing::HasSubstr(entry.refusal));
      }

      // The release checks and the plan, over a real archive.
      const auto file = dir.path() / "entry.zip";
      std::filesystem::remove(file);
      const bool folder = entry.name.back() == '/' || entry.name.back() == '\\';
      testing::write_zip(file, {{"data/a.txt", "x"}, {entry.name, folder ? "" : "x"}});
      const ZipReader archive(file);
      ASSERT_EQ(archive.member_name(1), entry.name);
      if (is_signed) {
        EXPECT_EQ(SignatureCoverage(listing({"data/a.txt", "listed.txt"})).covers(entry.name, decided), entry.covered);
        EXPECT_EQ(signed_problems_of(archive, entry.name).empty(), entry.covered);
      }
      const ReleaseManifest manifest = listing({"data/a.txt", entry.name});
      const auto root = dir.path() / "game";
      std::filesystem::create_directories(root);
      if (refused) {
        try {
          (void)plan_extraction(archive, root, nullptr, is_signed ? &manifest : nullptr);
          ADD_FAILURE() << "the archive was not refused";
        } catch (const ArchiveRefused& refusal) {
          EXPECT_EQ(refusal.what(), *decided.refusal);
        }
        continue;
      }
      const ExtractionPlan plan = plan_extraction(archive, root, nullptr, is_signed ? &manifest : nullptr);
      const auto planned = std::find_if(plan.members.begin(), plan.members.end(),
                                        [](const PlannedMember& member) { return member.index == 1; });
      ASSERT_EQ(planned != plan.members.end(), decided.written());
      if (!decided.written()) continue;
      EXPECT_EQ(planned->relative, entry.relative);
      EXPECT_EQ(planned->action == PlannedMember::Action::Folder, becomes == Becomes::Folder);
      // A signed file is written against its listing.
      if (is_signed && becomes == Becomes::File) {
        EXPECT_NE(planned->signed_entry, nullptr);
      }
    }
  }
}

// The release extension is vouched for by its listing, like a file, and
// still never becomes one.
TEST(ArchiveEntries, TheReleaseExtensionIsCoveredByItsListingAndNeverWritten) {
  const std::string name(RELEASE_EXTENSION_MEMBER);
  const ArchiveEntry entry = classify_entry(name, true);
  EXPECT_FALSE(entry.written());
  EXPECT_TRUE(SignatureCoverage(listing({"data/a.txt", name})).covers(name, entry));
  EXPECT_FALSE(SignatureCoverage(listing({"data/a.txt"})).covers(name, entry));
  EXPECT_TRUE(is_listed_member(name));

  testing::TempDir dir;
  const auto file = dir.path() / "entry.zip";
  testing::write_zip(file, {{"data/a.txt", "x"}, {name, "x"}});
  const ZipReader archive(file);
  EXPECT_TRUE(membership_problems(archive, listing({"data/a.txt", name})).empty());
  EXPECT_THAT(membership_problems(archive, listing({"data/a.txt"})),
              ::testing::ElementsAre("'.launcher_release.json' is in the archive but not in the manifest."));
}

}  // namespace
}  // namespace tallemor
