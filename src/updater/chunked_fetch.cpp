/*
 * Decides for each archive member that has a chunk table whether it can be built with the help of
 * the file already installed or must be fetched whole. The installed file's chunks come from the
 * update record if it still vouches for them, otherwise from reading and cutting the file. Members
 * with a plan also get the offset of their stored data in the archive.
 */
#include "chunked_fetch.h"

#include <fstream>
#include <optional>
#include <span>
#include <vector>

#include "chunk_plan.h"
#include "chunk_table.h"
#include "content_chunker.h"
#include "errors.h"
#include "extraction_threads.h"
#include "installed_files.h"
#include "ranged_archive_source.h"
#include "zip_directory.h"

namespace tallemor {

namespace {

constexpr std::size_t READ_PIECE = 1 << 20;

// The chunks of the installed file, or nothing when it is no regular file
// or can't be read: the member is then fetched whole.
std::optional<std::vector<FileChunk>> installed_chunks(const std::filesystem::path& file,
                                                       const ChunkingParameters& parameters,
                                                       const std::atomic<bool>* cancel) {
  // symlink_status doesn't follow links, so a link counts as no regular file even when it points
  // to one.
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)) || error) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  ChunksHashedAtOnce hasher(parameters, extraction_workers());
  std::vector<char> buffer(READ_PIECE);
  for (;;) {
    // Looked at before each piece, so a large file doesn't hold up a cancel. It throws instead of
    // returning nothing, which would only mean a whole fetch.
    if (cancel != nullptr && cancel->load()) throw Cancelled();
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually falls short and sets the stream's fail state, yet its bytes count; the
    // read after it gets 0 and ends the loop.
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    hasher.feed(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), got));
  }
  // A read error also ends the loop, and the chunks so far would pass for the whole file.
  if (in.bad()) return std::nullopt;
  return hasher.finish();
}

}  // namespace

// The result keeps a reference to `source` and pointers into `tables`, so both must outlive it.
ChunkedMembers find_chunked_members(const ExtractionPlan& plan, const ChunkedFiles* tables,
                                    const InstalledFiles& record, RangedArchiveSource& source,
                                    const std::atomic<bool>* cancel) {
  ChunkedMembers chunked;
  chunked.read = [&source](std::uint64_t offset, char* buffer, std::size_t size) {
    return source.read_bytes(offset, buffer, size);
  };
  chunked.tables = tables;
  if (tables == nullptr) return chunked;
  for (const PlannedMember& member : plan.members) {
    if (member.action != PlannedMember::Action::Write || member.signed_entry == nullptr) continue;
    const ChunkTable* table = tables->find(member.name);
    if (table == nullptr) continue;
    // What the updater wrote there and nobody touched since needn't be read to be cut.
    auto installed = record.recorded_chunks(member.relative, member.destination, tables->parameters.algorithm);
    if (!installed) installed = installed_chunks(member.destination, tables->parameters, cancel);
    auto chunk_plan = installed ? plan_chunks(*table, member.stat.compressed_size, *installed) : std::nullopt;
    if (!chunk_plan) {
      // Fetched whole, and still written chunk by chunk on every worker.
      chunked.written_whole.emplace(member.index, table);
      continue;
    }
    const std::uint64_t header = source.member_offsets().at(static_cast<std::size_t>(member.index));
    // The data starts after the local header's name and extra field, whose lengths stand in that
    // header, so it has to be read first.
    const std::uint64_t data = member_data_offset(source.read_exactly(header, LOCAL_HEADER_SIZE), header);
    // Compared by subtraction because data + compressed_size could overflow; the first test keeps
    // the difference from wrapping below zero. With the directory at 1000 and data at 900, 100
    // stored bytes fit and 101 don't.
    if (data > source.directory_offset() || member.stat.compressed_size > source.directory_offset() - data) {
      throw ArchiveError("Could not read '" + member.name + "' from the update archive: its stored bytes run past the archive's directory.");
    }
    chunked.members.emplace(member.index, ChunkedMember{table, std::move(*chunk_plan), data});
  }
  return chunked;
}

}  // namespace tallemor
