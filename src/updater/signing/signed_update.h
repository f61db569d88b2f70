#pragma once
// What an update checks of a signed release before anything of it is used:
// the installation's properties name the keys its publisher signs with, and
// the installation remembers the newest release it applied.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minisign_keys.h"
#include "release_archive.h"
#include "launcher_files.h"

namespace tallemor {


// The keys of the `updatePublicKey` property (minisign public key lines,
// separated by commas); none when it is absent or empty, and the update is
// then unsigned. Throws ReleaseRefused naming a key that can't be read.
std::vector<PublicKey> update_public_keys(const std::optional<std::string>& property);

// The sequence in the marker; nothing when there is no marker. A marker that
// can't be read, is damaged or is no file throws ReleaseRefused ("the record
// of installed releases can't be read: ..."): taken for "none", it would let
// any older release in again.
std::optional<std::uint64_t> read_applied_sequence(const std::filesystem::path& marker);
// Raises the marker to `sequence`, replacing it in one step (a temporary file,
// flushed, renamed over it). Throws tallemor::Error when it can't be written.
void record_applied_sequence(const std::filesystem::path& marker, std::uint64_t sequence);

// The release's manifest, once its signature matches one of `keys`, it is
// well-formed and not expired, its release extension (if any) is as listed
// and its channel one an installation following `followed_channel` (nothing:
// any) takes, its sequence is not below `highest_applied`, and it lists
// exactly the archive's file members. Reads only the manifest's two members,
// the extension and the directory. Throws ReleaseRefused saying why.
SignedManifest check_release(const ZipReader& archive, const std::vector<PublicKey>& keys,
                             std::optional<std::uint64_t> highest_applied, TimePoint now,
                             const std::optional<std::string>& followed_channel = std::nullopt);

}  // namespace tallemor
