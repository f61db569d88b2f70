#include "archive_entry.h"

#include "member_name_key.h"
#include "member_names.h"
#include "name_rules.h"

namespace tallemor {

bool is_release_member(std::string_view name) { return name == MANIFEST_MEMBER || name == MANIFEST_SIGNATURE_MEMBER; }

ArchiveEntry classify_entry(std::string_view name, bool signed_release) {
  ArchiveEntry entry;
  entry.folder_name = is_folder_member(name);
  if (signed_release && is_release_member(name)) {
    entry.becomes = ArchiveEntry::Becomes::ReleaseMember;
    return entry;
  }
  // By its exact name, like the manifest's: it is only ever the root member
  // the publisher writes. Unsigned, it vouches for nothing and is still not
  // installed, so no archive puts a file of that name in the root.
  if (name == RELEASE_EXTENSION_MEMBER) {
    entry.becomes = ArchiveEntry::Becomes::ReleaseExtension;
    return entry;
  }
  const std::string relative = member_relative_name(name);
  entry.normalized = normalize_member_path(relative);
  // A drive-absolute name ("C:/...") leaves the root on Windows: skipped on
  // every platform alike, before its ":" could refuse the archive.
  if (is_drive_absolute(relative)) {
    entry.becomes = ArchiveEntry::Becomes::Outside;
    return entry;
  }
  if (!relative.empty()) {
    auto reason = unusable_name_reason(relative);
    if (!reason) reason = reserved_name_reason(relative);
    if (reason) entry.refusal = "'" + std::string(name) + "' " + *reason + ".";
  }
  if (!entry.normalized) {
    entry.becomes = ArchiveEntry::Becomes::Outside;
  } else if (entry.normalized->empty()) {
    entry.becomes = ArchiveEntry::Becomes::Root;
  } else {
    entry.becomes = entry.folder_name ? ArchiveEntry::Becomes::Folder : ArchiveEntry::Becomes::File;
  }
  return entry;
}

SignatureCoverage::SignatureCoverage(const ReleaseManifest& manifest) : manifest_(manifest) {
  for (const auto& listed : manifest.files) {
    const auto relative = normalize_member_path(member_relative_name(listed.name));
    if (!relative) continue;
    for (auto slash = relative->rfind('/'); slash != std::string::npos && slash > 0;
         slash = relative->rfind('/', slash - 1)) {
      if (!folders_.insert(relative->substr(0, slash)).second) break;
    }
  }
}

bool SignatureCoverage::covers(std::string_view name, const ArchiveEntry& entry) const {
  if (entry.becomes == ArchiveEntry::Becomes::ReleaseMember) return true;
  if (entry.becomes == ArchiveEntry::Becomes::ReleaseExtension) return manifest_.find(name) != nullptr;
  if (entry.folder_name) return entry.normalized && (entry.normalized->empty() || folders_.contains(*entry.normalized));
  return manifest_.find(name) != nullptr;
}

}  // namespace tallemor
