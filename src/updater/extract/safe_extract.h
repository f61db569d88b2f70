#pragma once
// Lays an archive's members over a live installation: each file is written
// beside its destination and moved over it in one step, locked files are
// retried and reported instead of failing the update, files that already hold
// a member's content are left alone, and nothing lands outside the target
// folder.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "blake2b_hasher.h"
#include "file_facts.h"
#include "launcher_files.h"
#include "zip_reader.h"  // ArchiveError

namespace tallemor {

class InstalledFiles;
struct ChunkedMembers;
struct ManifestEntry;
struct ReleaseManifest;

// Members handled so far of all members in the archive.
using MemberProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Moves a finished temporary file over its destination; throws
// std::filesystem::filesystem_error. Tests put a refusing one in its place.
using FileReplacer = std::function<void(const std::filesystem::path& temporary,
                                        const std::filesystem::path& destination)>;

// Pauses between attempts at replacing a file someone holds: about 10 s in
// all, long enough for a virus scanner, an indexer or a backup tool to let go.
inline constexpr std::array<std::chrono::milliseconds, 7> LOCKED_FILE_PAUSES{
    std::chrono::milliseconds(100),  std::chrono::milliseconds(200),  std::chrono::milliseconds(400),
    std::chrono::milliseconds(800),  std::chrono::milliseconds(1600), std::chrono::milliseconds(3200),
    std::chrono::milliseconds(3700)};

// What extraction will do with one member whose destination lies inside the root.
struct PlannedMember {
  enum class Action { Folder, Keep, Write };
  std::uint64_t index = 0;
  std::string name;      // the member's name as stored
  std::string relative;  // the member's relative name, normalised ("a/./b//c" is "a/b/c")
  std::filesystem::path destination;
  Action action = Action::Write;
  ZipMemberStat stat;  // for files
  // What a signed release's manifest lists for the file; null for an unsigned one.
  const ManifestEntry* signed_entry = nullptr;
  // Its listed hash; null for an unsigned member.
  const Blake2b256* signed_hash() const;
  // For a file kept: its size and time when found to hold the member's content.
  FileFacts kept;
};

struct ExtractionPlan {
  std::filesystem::path root;  // absolute, links resolved
  std::uint64_t member_count = 0;
  std::vector<PlannedMember> members;  // in archive order
  // The first member refused while planning, and why: a name no file system
  // the archive is meant for takes, judged before its destination is resolved
  // (on Windows "a:b" would otherwise read as a drive), or a name that a link
  // in the installation leads out of it.
  struct EarlyRefusal {
    std::uint64_t index = 0;
    std::string refusal;
  };
  std::optional<EarlyRefusal> first_refusal;
  // A folder standing where the archive has a file is removed rather than
  // refusing the archive (a repair the player asked for).
  bool replace_folders = false;
};

// Makes the files written so far durable (see flush_to_disk.h); tests put a
// failing or recording one in its place.
using FileFlusher = std::function<void(const std::filesystem::path& root, const std::vector<std::filesystem::path>& files)>;

// What a run of extraction reports and watches besides the locked files.
struct ExtractionWatch {
  // Once set (from any thread), extraction stops within a chunk and throws
  // Cancelled; the member being written keeps its old file.
  const std::atomic<bool>* cancel = nullptr;
  // Receives the destinations written.
  std::vector<std::filesystem::path>* written = nullptr;
  // Flushes the files written before the version files take their place, and
  // those after; null: flush_to_disk.
  FileFlusher flush;
  // Receives the destinations of the archive's own version files, once they
  // hold the archive's content.
  std::vector<std::filesystem::path>* version_files = nullptr;
  // The pauses between attempts at a locked file; tests shorten them.
  std::span<const std::chrono::milliseconds> lock_retry_pauses = LOCKED_FILE_PAUSES;
  // Tells the free bytes of a disk; null: the system's figure.
  std::function<std::uint64_t(const std::filesystem::path&)> free_space;
  // Receives how many file members the plan carried out holds.
  std::uint64_t* file_members = nullptr;
  // Planned with ExtractionPlan::replace_folders set.
  bool replace_folders = false;
  // Whether a member's stored bytes can be read without waiting (an archive
  // read over the network); null: always. Before a read that would wait, the
  // members already written are moved in, so a failure among them ends the
  // update at once instead of after the wait.
  std::function<bool(std::uint64_t member_index)> member_at_hand;
  // Where a member's bytes start in the archive (an archive read over the
  // network, whose bytes arrive in that order); null: archive order is as good.
  std::function<std::uint64_t(std::uint64_t member_index)> member_offset;
  // Members built from their installed files' chunks and fetched chunks
  // instead of their whole stored bytes (chunked_copy.h); null: none.
  const ChunkedMembers* chunked = nullptr;
};

// Decides, member by member, what extraction will do; a file member whose
// destination already holds its content is kept. `installed` (may be null)
// spares reading files it vouches for. With a signed release's `manifest`
// (checked against the archive already; may be null) its own two members are
// left out, and each file is judged and later written against its entry.
// Throws ArchiveRefused, naming the first offending member, when the archive
// can't be applied whole (see archive_checks.h), before anything is written;
// Cancelled within a chunk of reading once `cancel` (may be null) is set.
ExtractionPlan plan_extraction(const ZipReader& zip, const std::filesystem::path& target_root,
                               const InstalledFiles* installed, const ReleaseManifest* manifest = nullptr,
                               bool replace_folders = false, const std::atomic<bool>* cancel = nullptr);

// Carries out `plan` and returns, in archive order (or in the order of
// `watch.member_offset`), the relative names of the files that stayed locked
// through every attempt. Each file is written once
// beside its destination; only moving it in is retried. Without a
// `replace_file` of a test, a file this very process runs from (the
// launcher's own program and libraries) is renamed aside to make way, see
// set_aside.h. Throws NotEnoughSpace (free_space.h) before writing anything
// when the disk can't take every file it writes. Written and kept files are
// noted in `installed` (may be null). A signed member is hashed while it is
// written and replaces nothing unless it matches its entry (ReleaseRefused). The installation's version files come
// last, after every other file is flushed to disk, and only when no file
// stayed locked: they say which build the installation holds, and must never
// claim one it holds only in part. Throws like _safe_extract_zip.
std::vector<std::string> extract_planned(const ZipReader& zip, const ExtractionPlan& plan, InstalledFiles* installed,
                                         const MemberProgress& progress = {}, const FileReplacer& replace_file = {},
                                         const ExtractionWatch& watch = {});

// Unpacks `archive` into `target_root` and returns, in archive order, the
// relative names of the files that stayed locked through every attempt.
// Throws ArchiveRefused, before writing anything, for an archive that can't be
// applied whole; ArchiveError for a damaged archive or member;
// std::filesystem::filesystem_error for any other file-system failure (files
// written until then stay written); Cancelled once `watch.cancel` is set.
std::vector<std::string> _safe_extract_zip(const std::filesystem::path& archive,
                                           const std::filesystem::path& target_root,
                                           const MemberProgress& progress = {},
                                           const FileReplacer& replace_file = {},
                                           InstalledFiles* installed = nullptr,
                                           const ExtractionWatch& watch = {});

}  // namespace tallemor
