/*
 * Walks a folder and turns what it finds into a sorted list of archive member names, stopping with
 * SourceRefused at the first entry that can't be published. For each entry the walk derives a name
 * relative to the root, rejects links and special files, passes the name through check_name, and
 * then looks for an earlier name that is equal once case is folded. Folders that hold something
 * are taken out only after the walk, because a folder is visited before its contents.
 */
#include "source_tree.h"

#include <algorithm>
#include <map>
#include <set>

#include "name_rules.h"
#include "member_name_key.h"
#include "release_extension.h"
#include "release_manifest.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const std::string& name, const std::string& reason) {
  throw SourceRefused("'" + name + "' " + reason + ".");
}

// Works on the path text alone, without touching the disk: with root "game", the path
// "game/data/a.txt" gives "data/a.txt" on every platform.
std::string member_name(const fs::path& root, const fs::path& path) {
  const auto relative = path.lexically_relative(root).generic_u8string();
  return std::string(relative.begin(), relative.end());
}

void check_name(const std::string& name) {
  // This test comes first so that the later messages can quote the name as it is; here it has to
  // be repaired to be shown.
  if (!tallemor::is_valid_utf8(name)) refuse(tallemor::to_valid_utf8(name), "has a name that is not UTF-8");
  if (tallemor::is_drive_absolute(name)) refuse(name, "reads on Windows as a path on another drive");
  if (auto reason = tallemor::unusable_name_reason(name)) refuse(name, *reason);
  // A copy of an installed game holds the launcher's own files: every
  // launcher would refuse the release.
  if (auto reason = tallemor::reserved_name_reason(name)) refuse(name, *reason);
  // Without a "/", find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is taken.
  const std::string base = tallemor::fold_case(name.substr(name.find_last_of('/') + 1));
  if (base == tallemor::MANIFEST_MEMBER || base == tallemor::MANIFEST_SIGNATURE_MEMBER) {
    refuse(name, "has the name of the archive's manifest, which the launcher never installs");
  }
  if (base == tallemor::RELEASE_EXTENSION_MEMBER) {
    refuse(name, "has the name of the archive's release extension, which the launcher never installs");
  }
}

}  // namespace

std::vector<SourceItem> list_source_tree(const fs::path& root) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(root, error))) {
    throw SourceRefused("'" + tallemor::path_to_utf8(root) + "' is not a folder.");
  }
  std::vector<SourceItem> items;
  std::set<fs::path> folders_with_content;
  // Names as Windows compares them, and the first name seen for each.
  std::map<std::string, std::string> folded;
  try {
    // Links are never followed: a link would put something of outside the
    // folder into the release, or be one thing here and another on Windows.
    for (fs::recursive_directory_iterator walk(root, fs::directory_options::none), end; walk != end; ++walk) {
      const fs::path& path = walk->path();
      std::string name = member_name(root, path);
      const fs::file_status status = walk->symlink_status();
      if (fs::is_symlink(status)) refuse(name, "is a symbolic link; a release holds only files and folders");
      const bool folder = fs::is_directory(status);
      if (!folder && !fs::is_regular_file(status)) refuse(name, "is neither a file nor a folder");
      check_name(name);
      // When the key is already there, emplace changes nothing and returns the older entry:
      // "README.TXT" after "Readme.txt" reports both spellings.
      const auto [earlier, fresh] = folded.emplace(tallemor::fold_case(name), name);
      if (!fresh) refuse(name, "and '" + earlier->second + "' are the same name on Windows, which ignores letter case");
      folders_with_content.insert(path.parent_path());
      if (folder) name += '/';
      items.push_back({std::move(name), path, folder});
    }
  } catch (const fs::filesystem_error& failure) {
    throw SourceRefused("The source folder could not be read: " + std::string(failure.what()));
  }
  std::erase_if(items, [&](const SourceItem& item) { return item.folder && folders_with_content.contains(item.path); });
  std::sort(items.begin(), items.end(), [](const SourceItem& a, const SourceItem& b) { return a.name < b.name; });
  // A tree of nothing but empty folders is refused too, not just an empty root.
  if (std::none_of(items.begin(), items.end(), [](const SourceItem& item) { return !item.folder; })) {
    throw SourceRefused("'" + tallemor::path_to_utf8(root) + "' has no files to publish.");
  }
  return items;
}
