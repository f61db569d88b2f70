#include "chunked_copy.h"

#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "blake2b_hasher.h"
#include "chunk_inflater.h"
#include "errors.h"
#include "extraction_threads.h"
#include "member_inflater.h"
#include "release_archive.h"
#include "replace_file.h"

namespace tallemor {

namespace {

constexpr std::uint16_t STORED = 0;
constexpr std::size_t PIECE = 1 << 20;

InstalledFileChanged changed_meanwhile(const PlannedMember& member) {
  return InstalledFileChanged("'" + member.relative + "' changed on disk while the update read it; close the game and try again.");
}

// A fetched chunk's content, checked as it comes against the table's row.
class ChunkCheck {
 public:
  ChunkCheck(const PlannedMember& member, const TableChunk& chunk) : member_(member), chunk_(chunk) {}
  void add(const char* data, std::size_t size) {
    produced_ += size;
    if (produced_ > chunk_.length) refuse();
    hasher_.update(data, size);
  }
  void finish() {
    if (produced_ != chunk_.length || hasher_.finish() != chunk_.hash) refuse();
  }

 private:
  [[noreturn]] void refuse() const {
    throw ReleaseRefused("'" + member_.name + "' arrived with other content than its signed chunk table lists at bytes " +
                         std::to_string(chunk_.offset) + " to " + std::to_string(chunk_.offset + chunk_.length) + ".");
  }
  const PlannedMember& member_;
  const TableChunk& chunk_;
  Blake2b256Hasher hasher_;
  std::uint64_t produced_ = 0;
};

}  // namespace

std::unique_ptr<TemporaryCopy> write_copy_from_chunks(const PlannedMember& member, const ChunkedMember& chunked,
                                                      const ArchiveBytesReader& read,
                                                      const std::atomic<bool>* cancel) {
  const ChunkTable& table = *chunked.table;
  auto copy = std::make_unique<TemporaryCopy>(temporary_path_for(member.destination));
  NewOutputFile out(copy->path());
  std::ifstream installed(member.destination, std::ios::binary);
  // Planned from the record, it was not opened then: gone since, or held
  // shut by the game, it no longer gives the chunks planned.
  if (!installed) throw changed_meanwhile(member);
  ContentCheck check(member.stat, member.name);
  std::optional<Blake2b256Hasher> hasher;
  if (member.signed_entry != nullptr) hasher.emplace();
  std::uint64_t size = 0;
  auto write = [&](const char* data, std::size_t length) {
    check.add(data, length);
    if (hasher) hasher->update(data, length);
    size += length;
    out.write(data, length);
  };

  std::vector<char> buffer(PIECE);
  std::optional<ChunkInflater> inflater;
  if (member.stat.compression != STORED) inflater.emplace();
  for (std::size_t index = 0; index < table.chunks.size(); ++index) {
    stop_if_cancelled(cancel);
    const TableChunk& chunk = table.chunks[index];
    if (const auto local = chunked.plan.local_offsets.at(index)) {
      // Found by its hash when planned; checked again, so a file changed
      // since (a game still running) is told as that, not as a release
      // that doesn't match its manifest.
      installed.seekg(static_cast<std::streamoff>(*local));
      Blake2b256Hasher local_hash;
      for (std::uint64_t left = chunk.length; left > 0;) {
        stop_if_cancelled(cancel);
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, PIECE));
        if (!installed.read(buffer.data(), static_cast<std::streamsize>(wanted))) throw changed_meanwhile(member);
        local_hash.update(buffer.data(), wanted);
        write(buffer.data(), wanted);
        left -= wanted;
      }
      if (local_hash.finish() != chunk.hash) throw changed_meanwhile(member);
      continue;
    }
    ChunkCheck chunk_check(member, chunk);
    auto take = [&](const char* data, std::size_t length) {
      chunk_check.add(data, length);
      write(data, length);
    };
    const StoredRange range = stored_range_of(table, index, member.stat.compressed_size);
    if (inflater) inflater->start(index + 1 == table.chunks.size());
    for (std::uint64_t at = 0; at < range.length;) {
      stop_if_cancelled(cancel);
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(range.length - at, PIECE));
      const std::size_t got = read(chunked.data_offset + range.offset + at, buffer.data(), wanted);
      if (got == 0) throw ArchiveError("Could not read '" + member.name + "' from the update archive: it ends early.");
      if (inflater) {
        inflater->add(buffer.data(), got, take, member.name);
      } else {
        take(buffer.data(), got);
      }
      at += got;
    }
    if (inflater) inflater->finish(member.name);
    chunk_check.finish();
  }
  check.finish();
  out.close();
  if (hasher) {
    if (auto problem = content_problem(*member.signed_entry, size, hasher->finish())) throw ReleaseRefused(*problem);
  }
  return copy;
}

}  // namespace tallemor
