#pragma once
// What one entry of an archive becomes in the installation, and whether a
// signed release's signature vouches for it. Decided here once: the release
// checks and extraction both ask, so nothing extraction creates can fall
// outside what the signature covers.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "release_extension.h"
#include "release_manifest.h"

namespace tallemor {

struct ArchiveEntry {
  enum class Becomes {
    File,           // written (or kept) at `relative`
    Folder,         // made at `relative`
    Root,           // names the installation's root: nothing to make
    Outside,        // drive-absolute or climbing above the root: skipped
    ReleaseMember,  // a signed release's manifest or its signature: stays out
    // The release extension, read by the launcher and never extracted: in a
    // signed release it must be listed like a file, since the signature
    // reaches it only through its listing; in an unsigned archive nothing
    // vouches for it and it stays out all the same.
    ReleaseExtension,
  };
  Becomes becomes = Becomes::File;
  // The name ends in a separator.
  bool folder_name = false;
  // The name normalised ("a/./b//c" is "a/b/c"); nothing when it climbs
  // above the root. `relative` of a File or Folder.
  std::optional<std::string> normalized;
  // "'{name}' {reason}.": the name can't be written on every platform or is
  // one the launcher keeps for itself. The whole archive is refused.
  std::optional<std::string> refusal;

  const std::string& relative() const { return *normalized; }
  bool written() const { return becomes == Becomes::File || becomes == Becomes::Folder; }
};

// A signed release's manifest or its signature, by the member's exact name.
bool is_release_member(std::string_view name);

// What the member stored as `name` becomes; `signed_release`: the archive
// carries a signed manifest, whose two members then stay out. The release
// extension stays out of every archive.
ArchiveEntry classify_entry(std::string_view name, bool signed_release);

// Which entries a signed release's manifest vouches for: a file by its
// listing under its exact name, a folder by a listed file below it (one
// naming the root creates nothing), the manifest's own members by the
// signature itself, the release extension by its listing.
class SignatureCoverage {
 public:
  explicit SignatureCoverage(const ReleaseManifest& manifest);
  bool covers(std::string_view name, const ArchiveEntry& entry) const;

 private:
  const ReleaseManifest& manifest_;
  std::set<std::string> folders_;  // every folder a listed file lies in, normalised
};

}  // namespace tallemor
