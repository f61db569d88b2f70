#include "release_cost.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "archive_entry.h"
#include "blake2b_hasher.h"
#include "chunk_plan.h"
#include "content_chunker.h"
#include "in_place_reading.h"
#include "member_content.h"
#include "release_archive.h"
#include "release_manifest.h"
#include "small_member.h"
#include "text.h"
#include "zip_directory.h"
#include "zip_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t MAX_MANIFEST_BYTES = 256ull * 1024 * 1024;
constexpr std::size_t NAMES_IN_FULL = 10;
constexpr std::size_t NAMES_SHOWN = 5;

// An archive's files by the name they are installed under, and its manifest
// when it is a signed release (read, not verified: no key is needed to
// reckon costs).
struct ArchiveFiles {
  std::map<std::string, std::uint64_t> files;  // installed name -> member index
  std::optional<tallemor::ReleaseManifest> manifest;
};

// A changed member a launcher builds from chunks: the stored bytes it
// fetches, counted from the first byte after the member's local header.
struct ChunkedFetch {
  std::uint64_t index = 0;
  std::vector<tallemor::StoredRange> ranges;
};

ArchiveFiles files_of(const tallemor::ZipReader& archive) {
  ArchiveFiles result;
  for (std::uint64_t index = 0; index < archive.member_count(); ++index) {
    if (archive.member_name(index) != tallemor::MANIFEST_MEMBER) continue;
    try {
      result.manifest = tallemor::parse_release_manifest(
          tallemor::read_small_member(archive, index, "manifest", MAX_MANIFEST_BYTES));
    } catch (const tallemor::ManifestError& error) {
      throw std::runtime_error(error.what());
    }
  }
  for (std::uint64_t index = 0; index < archive.member_count(); ++index) {
    const tallemor::ArchiveEntry entry = tallemor::classify_entry(archive.member_name(index), result.manifest.has_value());
    if (entry.becomes == tallemor::ArchiveEntry::Becomes::File) result.files.emplace(entry.relative(), index);
  }
  return result;
}

std::optional<tallemor::Blake2b256> member_hash(const tallemor::ZipReader& archive, std::uint64_t index) {
  try {
    tallemor::Blake2b256Hasher hasher;
    tallemor::read_member_content(archive, index, [&](const char* data, std::size_t size) { hasher.update(data, size); });
    return hasher.finish();
  } catch (const tallemor::ArchiveError&) {
    return std::nullopt;
  }
}

// The chunk tables a signed release carries, read and checked as the launcher
// reads them: a release whose tables it refuses is no release it installs.
std::optional<tallemor::ChunkedFiles> chunk_tables_of(const tallemor::ZipReader& archive, const ArchiveFiles& files) {
  if (!files.manifest) return std::nullopt;
  return tallemor::read_release_extension(archive, *files.manifest).chunked;
}

// The chunks of the content a player holds of the old member, cut with
// `parameters`: the old release's own table when it was cut that way, else
// its content cut here, as the launcher cuts the installed file. Nothing
// when that content can't be read.
std::optional<std::vector<tallemor::FileChunk>> held_chunks(const tallemor::ZipReader& archive, std::uint64_t index,
                                                            const tallemor::ChunkedFiles* tables,
                                                            const tallemor::ChunkingParameters& parameters) {
  if (tables != nullptr && tables->parameters == parameters) {
    if (const tallemor::ChunkTable* table = tables->find(archive.member_name(index))) {
      std::vector<tallemor::FileChunk> chunks;
      chunks.reserve(table->chunks.size());
      for (const tallemor::TableChunk& chunk : table->chunks) chunks.push_back({chunk.offset, chunk.length, chunk.hash});
      return chunks;
    }
  }
  try {
    tallemor::ChunkHasher hasher(parameters);
    tallemor::read_member_content(archive, index, [&](const char* data, std::size_t size) {
      hasher.feed({reinterpret_cast<const std::uint8_t*>(data), size});
    });
    return hasher.finish();
  } catch (const tallemor::ArchiveError&) {
    return std::nullopt;
  }
}

std::string read_bytes(std::ifstream& in, std::uint64_t offset, std::uint64_t length) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(length))) throw std::runtime_error("The archive can't be read.");
  return bytes;
}

// The bytes a launcher reads of the archive in place for `fetched` (member
// indexes, each whole) and `chunked`, as its ranged reader and plan do.
std::uint64_t in_place_bytes(const fs::path& archive, const std::vector<std::uint64_t>& fetched,
                             const std::vector<ChunkedFetch>& chunked,
                             const std::vector<std::uint64_t>& release_members) {
  std::ifstream in(archive, std::ios::binary);
  const std::uint64_t size = fs::file_size(archive);
  std::uint64_t held_from = size - std::min(size, tallemor::IN_PLACE_TAIL_SIZE);
  const std::string tail = read_bytes(in, held_from, size - held_from);
  const tallemor::CentralDirectoryPlace directory = tallemor::find_central_directory(tail, held_from);
  std::uint64_t bytes = size - held_from;
  // The directory: the bytes before the end first read, or a request of its own.
  if (directory.offset + directory.size >= held_from) {
    if (directory.offset < held_from) {
      bytes += held_from - directory.offset;
      held_from = directory.offset;
    }
  } else {
    bytes += directory.size;
  }
  const std::vector<std::uint64_t> offsets =
      tallemor::member_header_offsets(read_bytes(in, directory.offset, directory.size), directory.entries);
  std::vector<std::uint64_t> starts = offsets;
  starts.push_back(directory.offset);
  std::sort(starts.begin(), starts.end());
  const auto next_start = [&](std::uint64_t start) {
    const auto next = std::upper_bound(starts.begin(), starts.end(), start);
    return next != starts.end() ? *next : size;
  };
  // Read on demand before anything else, each from libzip's first read in
  // its header to the next member.
  for (const std::uint64_t index : release_members) {
    const std::uint64_t header = offsets.at(static_cast<std::size_t>(index));
    const std::uint64_t start = header + tallemor::IN_PLACE_FIRST_READ_IN_HEADER;
    if (start < held_from) bytes += next_start(header) - start;
  }
  struct Span {
    std::uint64_t start, end;
  };
  std::vector<Span> spans;
  for (const std::uint64_t index : fetched) {
    const std::uint64_t start = offsets.at(static_cast<std::size_t>(index));
    const std::uint64_t end = std::min(next_start(start), held_from);
    if (start < end) spans.push_back({start, end});
  }
  for (const ChunkedFetch& member : chunked) {
    // Its local header's fixed part first, a request of its own, to know
    // where the stored bytes start; then the ranges with the other spans.
    const std::uint64_t header = offsets.at(static_cast<std::size_t>(member.index));
    if (header < held_from) bytes += tallemor::LOCAL_HEADER_SIZE;
    const std::uint64_t data = tallemor::member_data_offset(read_bytes(in, header, tallemor::LOCAL_HEADER_SIZE), header);
    for (const tallemor::StoredRange& range : member.ranges) {
      const std::uint64_t start = data + range.offset;
      const std::uint64_t end = std::min(start + range.length, held_from);
      if (start < end) spans.push_back({start, end});
    }
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> merged;
  for (const Span& span : spans) {
    if (!merged.empty() && span.start <= merged.back().end + tallemor::IN_PLACE_MERGE_GAP) {
      merged.back().end = std::max(merged.back().end, span.end);
    } else {
      merged.push_back(span);
    }
  }
  for (const Span& span : merged) bytes += span.end - span.start;
  return bytes;
}

std::string names_line(const char* what, const std::vector<std::string>& names) {
  std::string line = std::string(what) + " " + std::to_string(names.size());
  if (names.empty()) return line + "\n";
  const std::size_t shown = names.size() <= NAMES_IN_FULL ? names.size() : NAMES_SHOWN;
  for (std::size_t i = 0; i < shown; ++i) line += (i == 0 ? ": " : ", ") + names[i];
  if (shown < names.size()) line += " and " + std::to_string(names.size() - shown) + " more";
  return line + "\n";
}

}  // namespace

ReleaseCost release_cost(const fs::path& old_archive, const fs::path& new_archive) {
  const tallemor::ZipReader old_zip(old_archive);
  const tallemor::ZipReader new_zip(new_archive);
  const ArchiveFiles old_files = files_of(old_zip);
  const ArchiveFiles new_files = files_of(new_zip);

  const std::optional<tallemor::ChunkedFiles> new_tables = chunk_tables_of(new_zip, new_files);
  // Only a shortcut to the old content's chunks: a table the launcher would
  // refuse leaves the content to be cut here.
  std::optional<tallemor::ChunkedFiles> old_tables;
  try {
    old_tables = chunk_tables_of(old_zip, old_files);
  } catch (const tallemor::ArchiveError&) {
  }

  ReleaseCost cost;
  std::vector<std::uint64_t> fetched;
  std::vector<ChunkedFetch> chunked;
  for (const auto& [name, index] : new_files.files) {
    const auto held = old_files.files.find(name);
    if (held == old_files.files.end()) {
      cost.added.push_back(name);
      fetched.push_back(index);
      continue;
    }
    const tallemor::ZipMemberStat wanted = new_zip.member_stat(index);
    const tallemor::ManifestEntry* signed_entry =
        new_files.manifest ? new_files.manifest->find(new_zip.member_name(index)) : nullptr;
    const tallemor::ZipMemberStat old_stat = old_zip.member_stat(held->second);
    // The player's file holds the old member's content: its hash is the old
    // manifest's, or read from the old archive when that lists none.
    const tallemor::HeldContent content{
        old_stat.size, [&] { return std::optional(old_stat.crc); },
        [&]() -> std::optional<tallemor::Blake2b256> {
          if (old_files.manifest) {
            if (const auto* listed = old_files.manifest->find(old_zip.member_name(held->second))) return listed->hash;
          }
          return member_hash(old_zip, held->second);
        }};
    if (tallemor::holds_member(content, {wanted.size, wanted.crc, signed_entry ? &signed_entry->hash : nullptr})) {
      ++cost.unchanged;
    } else {
      cost.changed.push_back(name);
      // A large file travels as the chunks the player's copy lacks, when the
      // launcher's plan finds enough of them at hand; else whole.
      const tallemor::ChunkTable* table = new_tables && signed_entry ? new_tables->find(new_zip.member_name(index)) : nullptr;
      std::optional<tallemor::ChunkPlan> plan;
      if (table != nullptr) {
        if (const auto held_content = held_chunks(old_zip, held->second, old_tables ? &*old_tables : nullptr,
                                                  new_tables->parameters)) {
          plan = tallemor::plan_chunks(*table, wanted.compressed_size, *held_content);
        }
      }
      if (plan) {
        chunked.push_back({index, std::move(plan->ranges)});
      } else {
        fetched.push_back(index);
      }
    }
  }
  for (const auto& [name, index] : old_files.files) {
    if (!new_files.files.contains(name)) cost.removed.push_back(name);
  }

  std::vector<std::uint64_t> release_members;
  if (new_files.manifest) {
    for (std::uint64_t index = 0; index < new_zip.member_count(); ++index) {
      const auto becomes = tallemor::classify_entry(new_zip.member_name(index), true).becomes;
      if (becomes == tallemor::ArchiveEntry::Becomes::ReleaseMember ||
          becomes == tallemor::ArchiveEntry::Becomes::ReleaseExtension) {
        release_members.push_back(index);
      }
    }
  }
  cost.in_place_bytes = in_place_bytes(new_archive, fetched, chunked, release_members);
  cost.archive_bytes = fs::file_size(new_archive);
  return cost;
}

std::string describe_release_cost(const ReleaseCost& cost) {
  char share[32];
  std::snprintf(share, sizeof share, "%.1f%%",
                cost.archive_bytes > 0 ? 100.0 * static_cast<double>(cost.in_place_bytes) / static_cast<double>(cost.archive_bytes)
                                       : 0.0);
  return names_line("added", cost.added) + names_line("changed", cost.changed) +
         names_line("removed", cost.removed) + "unchanged " + std::to_string(cost.unchanged) + "\n" +
         "read in place: " + std::to_string(cost.in_place_bytes) + " bytes, " + share + " of the archive\n" +
         "full download: " + std::to_string(cost.archive_bytes) + " bytes\n";
}
