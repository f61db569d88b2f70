#include "archive_checks.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "installed_files.h"
#include "member_destination.h"
#include "member_name_key.h"
#include "name_rules.h"
#include "text.h"

namespace tallemor {

namespace {

// The key two names share on Windows, whose file names ignore case; names
// are normalised already.
std::string same_name_key(std::string_view relative) { return fold_case(relative); }

// The key two destinations share when they are one file: Windows ignores case
// in every part of a path, other systems in none.
std::string same_file_key(const std::filesystem::path& destination) {
#ifdef _WIN32
  return fold_case(path_to_utf8(destination));
#else
  return path_to_utf8(destination);
#endif
}

[[noreturn]] void refuse(const PlannedMember& member, const std::string& reason) {
  throw ArchiveRefused("'" + member.name + "' " + reason + ".");
}

// Whether anything on disk stands in the member's way: a file where it needs a
// folder, or a folder where it writes a file.
std::optional<std::string> blocked_on_disk(const ExtractionPlan& plan, const PlannedMember& member,
                                           std::set<std::filesystem::path>& known_folders) {
  std::error_code error;
  const auto folder = member.action == PlannedMember::Action::Folder ? member.destination
                                                                      : member.destination.parent_path();
  for (auto at = folder; at != plan.root && is_within(plan.root, at); at = at.parent_path()) {
    if (known_folders.contains(at)) break;
    const auto status = std::filesystem::status(at, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
      std::string file = path_to_utf8(relative_inside(plan.root, at));
      std::replace(file.begin(), file.end(), '\\', '/');
      return "needs a folder where the installation has the file '" + file + "'";
    }
    known_folders.insert(at);
  }
  // A file kept was found to be a file already.
  if (member.action == PlannedMember::Action::Write && !plan.replace_folders &&
      std::filesystem::is_directory(std::filesystem::status(member.destination, error))) {
    return "is a file where the installation has a folder of that name";
  }
  return std::nullopt;
}

}  // namespace

void refuse_unwritable_members(const ExtractionPlan& plan) {
  // The archive's own folders: named ones and every member's parents.
  std::set<std::string> folders;
  std::map<std::string, const PlannedMember*> files;
  // The first file member for each destination, by name and by where it lands.
  std::map<const PlannedMember*, const PlannedMember*> second_of;
  std::map<std::string, const PlannedMember*> destinations;
  for (const auto& member : plan.members) {
    const std::string key = same_name_key(member.relative);
    if (member.action == PlannedMember::Action::Folder) {
      folders.insert(key);
    } else {
      const auto [by_name, new_name] = files.emplace(key, &member);
      const auto [by_place, new_place] = destinations.emplace(same_file_key(member.destination), &member);
      if (!new_name) {
        second_of.emplace(&member, by_name->second);
      } else if (!new_place) {
        second_of.emplace(&member, by_place->second);
      }
    }
    for (auto slash = key.rfind('/'); slash != std::string::npos; slash = key.rfind('/', slash - 1)) {
      folders.insert(key.substr(0, slash));
      if (slash == 0) break;
    }
  }

  std::set<std::filesystem::path> known_folders;
  for (const auto& member : plan.members) {
    if (plan.first_refusal && plan.first_refusal->index <= member.index) {
      throw ArchiveRefused(plan.first_refusal->refusal);
    }
    // A second member for one file would overwrite the first, and what the
    // plan decided for it (kept, or recorded as written) would no longer hold.
    if (auto first = second_of.find(&member); first != second_of.end()) {
      refuse(member, "names the same file as '" + first->second->name + "'");
    }
    const std::string key = same_name_key(member.relative);
    if (member.action != PlannedMember::Action::Folder && folders.contains(key)) {
      refuse(member, "is a file where the archive also has a folder of that name");
    }
    for (auto slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      if (files.contains(key.substr(0, slash))) {
        refuse(member, "lies in a folder the archive also has as a file");
      }
    }
    if (member.action == PlannedMember::Action::Folder && files.contains(key)) {
      refuse(member, "is a folder where the archive also has a file of that name");
    }
    if (member.action == PlannedMember::Action::Write) {
      if (member.stat.encrypted) refuse(member, "is encrypted, and the launcher can't read it");
      if (!compression_supported(member.stat.compression)) {
        refuse(member, "is compressed with " + compression_name(member.stat.compression) +
                           ", which the launcher can't read");
      }
    }
    if (auto reason = blocked_on_disk(plan, member, known_folders)) refuse(member, *reason);
  }
  if (plan.first_refusal) throw ArchiveRefused(plan.first_refusal->refusal);
}

}  // namespace tallemor
