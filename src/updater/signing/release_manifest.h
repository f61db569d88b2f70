#pragma once
// The signed description of a release inside its archive: which files it
// holds, with their sizes and BLAKE2b-256 hashes.
//
//   {"format": 1, "version": "1.4.2", "sequence": 42,
//    "expires": "2027-01-31T12:00:00Z",            (optional)
//    "hash": "blake2b-256",
//    "files": [{"name": "bin/game.exe", "size": 1024, "blake2b-256": "<64 hex digits>"}, ...]}
//
// It and its minisign signature are the archive's two root members below;
// neither is extracted. `name` is the member's name as stored (UTF-8, forward
// slashes); folders are not listed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blake2b_hasher.h"
#include "errors.h"
#include "utc_timestamp.h"

namespace tallemor {

inline constexpr std::string_view MANIFEST_MEMBER = ".launcher_manifest.json";
inline constexpr std::string_view MANIFEST_SIGNATURE_MEMBER = ".launcher_manifest.json.minisig";
inline constexpr int MANIFEST_FORMAT = 1;
inline constexpr std::string_view MANIFEST_HASH = "blake2b-256";

// The manifest's text is not a manifest the launcher can use; says why.
class ManifestError : public Error {
 public:
  using Error::Error;
};

struct ManifestEntry {
  std::string name;
  std::uint64_t size = 0;
  Blake2b256 hash{};
  bool operator==(const ManifestEntry&) const = default;
};

struct ReleaseManifest {
  int format = MANIFEST_FORMAT;
  std::string version;
  std::uint64_t sequence = 0;
  std::optional<TimePoint> expires;
  std::vector<ManifestEntry> files;

  // The entry for a member name, or nullptr.
  const ManifestEntry* find(std::string_view name) const;
};

// Throws ManifestError: not JSON, a missing or extra field, a field of the
// wrong type or value, a bad hash, a name listed twice or not a file's name.
ReleaseManifest parse_release_manifest(std::string_view json_text);

// The same manifest always gives the same text: fields in a fixed order,
// files sorted by name (byte order), two-space indentation, a final newline.
std::string serialise_release_manifest(const ReleaseManifest& manifest);

}  // namespace tallemor
