#pragma once
// The checks a signed release archive must pass before anything of it is
// used: its manifest is signed by a listed key, well-formed and not expired;
// every file member is listed and every listed file is a member; each
// member's content has the listed size and BLAKE2b-256 hash.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minisign_keys.h"
#include "release_extension.h"
#include "release_manifest.h"
#include "zip_reader.h"

namespace tallemor {

// The archive is no release the launcher accepts; the message says why.
class ReleaseRefused : public ArchiveError {
 public:
  using ArchiveError::ArchiveError;
};

struct SignedManifest {
  ReleaseManifest manifest;
  std::size_t key_index = 0;  // which of the listed keys signed it
  std::string trusted_comment;
  // What the release says of itself beyond the manifest; the default when it
  // carries no extension.
  ReleaseExtension extension;
};

// Whether a member takes part in the manifest's bookkeeping: not a folder and
// not one of the two manifest members.
bool is_listed_member(std::string_view member_name);

// Checks the manifest's text against its signature text. Throws ReleaseRefused.
SignedManifest check_signed_manifest(std::string_view manifest_text, std::string_view signature_text,
                                     const std::vector<PublicKey>& keys, TimePoint now);

// Reads the two manifest members (each must be there exactly once) and checks
// them like check_signed_manifest. Throws ReleaseRefused, or ArchiveError when
// the archive can't be read.
SignedManifest read_signed_manifest(const ZipReader& archive, const std::vector<PublicKey>& keys, TimePoint now);

// The release extension, once it is listed in `manifest` (the member must
// then be there once) and holds the listed size and hash; the default when
// the archive has none. Read whole, at most MAX_RELEASE_EXTENSION_SIZE
// bytes. Throws ReleaseRefused, or ArchiveError when the archive can't be read.
ReleaseExtension read_release_extension(const ZipReader& archive, const ReleaseManifest& manifest);

// From the central directory: one reason for each file member the manifest
// doesn't list (or that is there twice) and for each listed file without a member.
std::vector<std::string> membership_problems(const ZipReader& archive, const ReleaseManifest& manifest);

// Why content of `size` bytes hashing to `hash` is not what `entry` lists; nothing when it is.
std::optional<std::string> content_problem(const ManifestEntry& entry, std::uint64_t size, const Blake2b256& hash);

// membership_problems, then every listed member read whole and compared with
// its entry (content_problem). Empty when the archive is as signed.
std::vector<std::string> release_problems(const ZipReader& archive, const ReleaseManifest& manifest);

}  // namespace tallemor
