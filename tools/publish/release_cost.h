#pragma once
// What a player holding one release fetches to reach the next: the members
// added, changed and removed, judged as the launcher judges an installed
// file, and the bytes the launcher reads in place or downloads whole.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ReleaseCost {
  // Installed names (normalised), sorted.
  std::vector<std::string> added;
  std::vector<std::string> changed;
  std::vector<std::string> removed;  // the launcher leaves such files alone
  std::uint64_t unchanged = 0;
  // Bytes of the new archive a launcher on the old release reads in place:
  // the first request for the archive's end, the directory when it lies
  // before that, a signed release's manifest, signature and extension (read
  // on demand, from libzip's first read in each header), and
  // each added or changed member from its local header to the next member,
  // neighbours closer than the launcher's merge gap fetched together; a
  // changed member the launcher builds from chunks (chunk_plan decides, from
  // the old content's chunks) as its local header's fixed part and the stored
  // bytes of the chunks the old content lacks.
  std::uint64_t in_place_bytes = 0;
  // The new archive's size: what a download of it fetches.
  std::uint64_t archive_bytes = 0;
};

// Throws std::runtime_error (or tallemor::ArchiveError) for an archive that
// can't be read, a manifest that is no manifest, or a new release whose
// extension the launcher refuses.
ReleaseCost release_cost(const std::filesystem::path& old_archive, const std::filesystem::path& new_archive);

// The account as printed: a line each for added, changed, removed (every
// name up to ten, else the first five and how many more), unchanged, the
// bytes read in place (and their share of the archive) and the full download.
std::string describe_release_cost(const ReleaseCost& cost);
