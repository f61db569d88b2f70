#pragma once
// Brings the installation in line with the published archive without
// downloading it: the archive is read in place over HTTP ranges and only the
// members whose files differ are fetched.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "read_ahead.h"  // ByteSpan
#include "safe_extract.h"
#include "transfer_policy.h"

namespace tallemor {

class ArchiveHosts;
class InstalledFiles;
class RangedArchiveSource;
struct ChunkedMembers;
struct SignedManifest;

// Checks a signed release before anything of it is planned: given the
// archive, returns it (its manifest checked against the archive's directory,
// its extension read), or null for an unsigned update. Throws ReleaseRefused.
using ReleaseGate = std::function<const SignedManifest*(const ZipReader&)>;

// The byte spans of the archive to fetch for the members `plan` writes: each
// from its local header to the next member's header (or the directory), or
// for a member built from chunks (`chunked`, may be null) the stored bytes of
// its chunks to fetch; neighbours merged, sorted, never past the archive's end.
std::vector<ByteSpan> spans_to_fetch(const ExtractionPlan& plan, const RangedArchiveSource& source,
                                     const ChunkedMembers* chunked = nullptr);

struct RangedUpdateProgress {
  // Bytes of members fetched so far of all that need fetching.
  std::function<void(std::uint64_t fetched, std::uint64_t needed)> on_fetch;
  // Called once every byte needed has arrived, just before the rest of the
  // extraction is reported through on_member.
  std::function<void()> on_fetched_all;
  MemberProgress on_member;
  // A line about the hosts: a mirror skipped, or the one the update goes on from.
  std::function<void(const std::string&)> on_text;
};

// A signed release's manifest and signature (`release_gate`) are fetched and
// checked before any other member. Returns the locked files as _safe_extract_zip does, or nothing when the
// server's answers can't be used piece by piece (it ignores ranges, gives no
// validator, stays busy through the retries, or the archive changed
// meanwhile); the caller then downloads the whole archive. Every file written
// came whole from one archive version and passed its CRC check. A lost
// connection goes on where it stopped, under `transfer`'s retries.
//
// When the host in use fails for good (ArchiveHosts::host_failed) the update
// goes on from the next host, once its size and directory are found equal to
// the first host's (a host serving another archive is skipped, told through
// `progress.on_text`): what was written stays, a member cut short is fetched
// again whole from the next host. With every host failed, throws the last
// one's failure.
//
// Throws ConnectionFailure, tallemor::Error, ArchiveError (ArchiveRefused before any
// fetch of member bytes) or std::filesystem::filesystem_error like a full
// update; Cancelled once `watch.cancel` is set, every request included.
// `identity` (may be null) is told, once the update is done, what identifies
// the archive read.
std::optional<std::vector<std::string>> apply_archive_by_ranges(ArchiveHosts& hosts,
                                                                const std::filesystem::path& target_root,
                                                                const TransferPolicy& transfer,
                                                                InstalledFiles& installed,
                                                                const RangedUpdateProgress& progress,
                                                                const FileReplacer& replace_file = {},
                                                                const ExtractionWatch& watch = {},
                                                                const ReleaseGate& release_gate = {},
                                                                ArchiveIdentity* identity = nullptr);

}  // namespace tallemor
