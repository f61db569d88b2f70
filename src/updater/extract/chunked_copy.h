#pragma once
// A changed large file built beside its destination from the chunks its
// installed copy holds and the chunks fetched from the archive, in the
// table's order. Every fetched chunk is checked against its signed hash as it
// arrives, the whole file against the directory's CRC-32 and the manifest's
// BLAKE2b-256; nothing is held whole.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "chunk_plan.h"
#include "chunk_table.h"
#include "errors.h"
#include "safe_extract.h"
#include "temporary_copy.h"

namespace tallemor {

// Copies up to `size` of the archive's bytes found at `offset`; returns how
// many, 0 when there are none there. Called with offsets that only grow.
using ArchiveBytesReader = std::function<std::size_t(std::uint64_t offset, char* buffer, std::size_t size)>;

// The installed file no longer holds the chunks its copy was planned from
// (a game still running wrote to it, or the record vouched for it wrongly).
class InstalledFileChanged : public Error {
 public:
  using Error::Error;
};

struct ChunkedMember {
  const ChunkTable* table = nullptr;  // signed, checked against the member
  ChunkPlan plan;
  // Where the member's stored bytes start in the archive.
  std::uint64_t data_offset = 0;
};

// The members of an extraction built from chunks, by member index, and where
// their fetched bytes are read.
struct ChunkedMembers {
  std::map<std::uint64_t, ChunkedMember> members;
  ArchiveBytesReader read;
  // Every signed table of the release, of members built from chunks or not
  // (may be null): what the installed-files record keeps of a file written.
  const ChunkedFiles* tables = nullptr;
  const ChunkedMember* find(std::uint64_t index) const {
    const auto found = members.find(index);
    return found != members.end() ? &found->second : nullptr;
  }
};

// Writes `member`'s temporary copy from its installed file (its destination)
// and the fetched chunks. Throws InstalledFileChanged when the installed file no
// longer holds the chunks it was planned with (or can't be opened), ReleaseRefused when a fetched chunk is not
// what its table lists or the file is not what its entry lists, ArchiveError
// when the stored bytes are damaged or the content fails the directory's
// check, std::filesystem::filesystem_error when a file can't be read or
// written, what `read` throws, Cancelled once `cancel` (may be null) is set.
// The copy is gone again after any failure.
std::unique_ptr<TemporaryCopy> write_copy_from_chunks(const PlannedMember& member, const ChunkedMember& chunked,
                                                      const ArchiveBytesReader& read,
                                                      const std::atomic<bool>* cancel);

}  // namespace tallemor
