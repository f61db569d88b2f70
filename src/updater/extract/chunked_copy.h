#pragma once
// Large files written from their chunk tables, chunk by chunk through the
// stages of chunk_stages.h: a file written whole from its member's stored
// bytes, each chunk inflated on its own on a worker, and a changed file built
// beside its destination from the chunks its installed copy holds and the
// chunks fetched from the archive. Every chunk, fetched or kept, is checked
// against its signed hash on a worker, and the whole file against the
// directory's CRC-32 and size; the signed hashes of chunks that follow each
// other from 0 to the signed size cover the file as its manifest hash would,
// without one thread hashing all of it. Nothing is held whole.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "chunk_plan.h"
#include "chunk_stages.h"
#include "chunk_table.h"
#include "errors.h"
#include "member_inflater.h"
#include "safe_extract.h"
#include "temporary_copy.h"
#include "worker_pool.h"

namespace tallemor {

// Copies up to `size` of the archive's bytes found at `offset`; returns how
// many, 0 when there are none there. Called with offsets that only grow.
using ArchiveBytesReader = std::function<std::size_t(std::uint64_t offset, char* buffer, std::size_t size)>;

struct ChunkedMember {
  const ChunkTable* table = nullptr;  // signed, checked against the member
  ChunkPlan plan;
  // Where the member's stored bytes start in the archive.
  std::uint64_t data_offset = 0;
};

// The members of an extraction built from chunks, by member index, and where
// their fetched bytes are read; and the tables of the members written whole
// that have one (signed, checked against the member).
struct ChunkedMembers {
  std::map<std::uint64_t, ChunkedMember> members;
  ArchiveBytesReader read;
  // Every signed table of the release, of members built from chunks or not
  // (may be null): what the installed-files record keeps of a file written.
  const ChunkedFiles* tables = nullptr;
  std::map<std::uint64_t, const ChunkTable*> written_whole;
  const ChunkedMember* find(std::uint64_t index) const {
    const auto found = members.find(index);
    return found != members.end() ? &found->second : nullptr;
  }
  const ChunkTable* table_written_whole(std::uint64_t index) const {
    const auto found = written_whole.find(index);
    return found != written_whole.end() ? found->second : nullptr;
  }
};

// The installed file a copy was being built from no longer holds what the
// update planned with: the game (still running) wrote to it meanwhile, or
// the record vouched for it wrongly.
class InstalledFileChanged : public Error {
 public:
  using Error::Error;
};

// The stored and inflated bytes of one member's chunks between the thread
// reading them and the last stage: enough to keep every worker busy.
inline constexpr std::uint64_t CHUNK_BYTES_IN_FLIGHT = 16 << 20;

// Hands `stages` the chunks of `member`, described by `table`, from its whole
// stored bytes, which `read_stored` gives in order; each is inflated and
// checked on a worker. Throws what `read_stored` throws, ArchiveError when
// the stored bytes end early, ReleaseRefused for a chunk whose stored bytes
// are longer than its content could take, Cancelled once `cancel` (may be
// null) is set; the chunks' own failures reach the copy.
void hand_over_stored_chunks(ChunkStages& stages, const PlannedMember& member, const ChunkTable& table,
                             const StoredReader& read_stored, const std::atomic<bool>* cancel);

// Writes `member`'s temporary copy from its installed file (its destination)
// and the fetched chunks, reading each chunk it keeps from the installed file
// once; every chunk is checked on `pool`'s workers, a fetched one inflated
// first. Throws InstalledFileChanged when the installed file no longer holds
// the chunks it was planned with (a kept chunk not what its row lists or
// cut short, or the file can't be opened),
// ReleaseRefused when a fetched chunk is not what its table lists,
// ArchiveError when the stored bytes are damaged, std::filesystem::filesystem_error
// when a file can't be read or written, what `read` throws, Cancelled once
// `cancel` (may be null) is set. The copy is gone again after any failure.
std::unique_ptr<TemporaryCopy> write_copy_from_chunks(const PlannedMember& member, const ChunkedMember& chunked,
                                                      const ArchiveBytesReader& read, WorkerPool& pool,
                                                      const std::atomic<bool>* cancel);

}  // namespace tallemor
