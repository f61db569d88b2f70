#include "chunked_copy.h"

#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "blake2b_hasher.h"
#include "errors.h"
#include "extraction_threads.h"
#include "release_archive.h"
#include "whole_chunk_inflater.h"

namespace tallemor {

namespace {

constexpr std::uint16_t STORED = 0;
constexpr std::size_t PIECE = 1 << 20;

InstalledFileChanged changed_meanwhile(const PlannedMember& member) {
  return InstalledFileChanged("'" + member.relative +
                              "' changed on disk while the update read it; close the game and try again.");
}

[[noreturn]] void refuse(const PlannedMember& member, const TableChunk& chunk) {
  throw ReleaseRefused("'" + member.name + "' arrived with other content than its signed chunk table lists at bytes " +
                       std::to_string(chunk.offset) + " to " + std::to_string(chunk.offset + chunk.length) + ".");
}

// The most stored bytes Deflate makes of `length` bytes, and more: stored
// blocks cost 5 bytes in 64 KiB, a full flush a few. A chunk stored in more
// is no honest publisher's, and is not read into memory.
std::uint64_t most_stored_for(std::uint64_t length) { return length + length / 64 + (64 << 10); }

// Chunk `index`'s content from its stored bytes, on a worker: inflated on its
// own and checked against its row.
std::string chunk_content(const PlannedMember& member, const ChunkTable& table, std::size_t index,
                          std::string stored) {
  const TableChunk& chunk = table.chunks[index];
  std::string content;
  if (member.stat.compression == STORED) {
    content = std::move(stored);
  } else {
    auto inflated = inflate_whole_chunk(std::move(stored), index + 1 == table.chunks.size(), chunk.length, member.name);
    if (!inflated) refuse(member, chunk);
    content = std::move(*inflated);
  }
  if (content.size() != chunk.length || blake2b_256(content) != chunk.hash) refuse(member, chunk);
  return content;
}

// Reads chunk `index`'s stored bytes with `read` (into a buffer, how many;
// 0 at their end) and hands them to a worker.
template <typename Read>
void hand_over_stored(ChunkStages& stages, const PlannedMember& member, const ChunkTable& table, std::size_t index,
                      Read read, const std::atomic<bool>* cancel) {
  const StoredRange range = stored_range_of(table, index, member.stat.compressed_size);
  const TableChunk& chunk = table.chunks[index];
  if (range.length > most_stored_for(chunk.length)) refuse(member, chunk);
  // Two bytes more: inflating ends a chunk before the last with a final block.
  std::string stored;
  stored.reserve(static_cast<std::size_t>(range.length) + 2);
  stored.resize(static_cast<std::size_t>(range.length));
  for (std::size_t at = 0; at < stored.size();) {
    stop_if_cancelled(cancel);
    const std::size_t got = read(range.offset + at, stored.data() + at, std::min(PIECE, stored.size() - at));
    if (got == 0) throw ArchiveError("Could not read '" + member.name + "' from the update archive: it ends early.");
    at += got;
  }
  stages.add([&member, &table, index, stored = std::move(stored)]() mutable {
    return chunk_content(member, table, index, std::move(stored));
  });
}

}  // namespace

void hand_over_stored_chunks(ChunkStages& stages, const PlannedMember& member, const ChunkTable& table,
                             const StoredReader& read_stored, const std::atomic<bool>* cancel) {
  for (std::size_t index = 0; index < table.chunks.size(); ++index) {
    stop_if_cancelled(cancel);
    const StoredRange range = stored_range_of(table, index, member.stat.compressed_size);
    // Nothing more is wanted once the copy has failed; placing it tells why.
    if (!stages.make_room(range.length + table.chunks[index].length)) return;
    // The stored bytes come in order: the offsets are those of the chunks in turn.
    hand_over_stored(stages, member, table, index,
                     [&](std::uint64_t, char* buffer, std::size_t size) { return read_stored(buffer, size); }, cancel);
  }
}

std::unique_ptr<TemporaryCopy> write_copy_from_chunks(const PlannedMember& member, const ChunkedMember& chunked,
                                                      const ArchiveBytesReader& read, WorkerPool& pool,
                                                      const std::atomic<bool>* cancel) {
  const ChunkTable& table = *chunked.table;
  std::ifstream installed(member.destination, std::ios::binary);
  // Planned from the record, it was not opened then: gone since, or held
  // shut by the game, it no longer gives the chunks planned.
  if (!installed) throw changed_meanwhile(member);
  ChunkStages stages(member, pool, CHUNK_BYTES_IN_FLIGHT, cancel);
  auto copy = stages.take_copy();
  try {
    for (std::size_t index = 0; index < table.chunks.size(); ++index) {
      stop_if_cancelled(cancel);
      const TableChunk& chunk = table.chunks[index];
      const auto local = chunked.plan.local_offsets.at(index);
      const std::uint64_t stored_length =
          local ? 0 : stored_range_of(table, index, member.stat.compressed_size).length;
      if (!stages.make_room(stored_length + chunk.length)) break;
      if (!local) {
        hand_over_stored(stages, member, table, index, [&](std::uint64_t offset, char* buffer, std::size_t size) {
          return read(chunked.data_offset + offset, buffer, size);
        }, cancel);
        continue;
      }
      // Read once, and checked again on a worker: found by its hash when
      // planned (or by the record), it may have changed since.
      std::string content(static_cast<std::size_t>(chunk.length), '\0');
      installed.seekg(static_cast<std::streamoff>(*local));
      for (std::size_t at = 0; at < content.size();) {
        stop_if_cancelled(cancel);
        const std::size_t wanted = std::min(PIECE, content.size() - at);
        if (!installed.read(content.data() + at, static_cast<std::streamsize>(wanted))) throw changed_meanwhile(member);
        at += wanted;
      }
      stages.add([&member, &chunk, content = std::move(content)]() mutable {
        if (blake2b_256(content) != chunk.hash) throw changed_meanwhile(member);
        return std::move(content);
      });
    }
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    // After the chunks before it, as when taken one by one.
    stages.add(std::current_exception());
  }
  stages.end();
  return copy.get();
}

}  // namespace tallemor
