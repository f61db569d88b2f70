#include "ranged_update.h"

#include <algorithm>

#include "archive_hosts.h"
#include "archive_ranges.h"
#include "chunked_fetch.h"
#include "in_place_reading.h"
#include "installed_files.h"
#include "ranged_archive_source.h"
#include "release_archive.h"

namespace tallemor {

namespace {

constexpr std::uint64_t MERGE_GAP = IN_PLACE_MERGE_GAP;

}  // namespace

std::vector<ByteSpan> spans_to_fetch(const ExtractionPlan& plan, const RangedArchiveSource& source,
                                     const ChunkedMembers* chunked) {
  const auto& offsets = source.member_offsets();
  std::vector<std::uint64_t> starts(offsets.begin(), offsets.end());
  starts.push_back(source.directory_offset());
  std::sort(starts.begin(), starts.end());

  std::vector<ByteSpan> spans;
  for (const auto& member : plan.members) {
    if (member.action != PlannedMember::Action::Write) continue;
    if (const ChunkedMember* built = chunked != nullptr ? chunked->find(member.index) : nullptr) {
      for (const StoredRange& range : built->plan.ranges) {
        const std::uint64_t start = built->data_offset + range.offset;
        const std::uint64_t end = std::min(start + range.length, source.held_from());
        if (start < end) spans.push_back({start, end - start});
      }
      continue;
    }
    const std::uint64_t start = offsets.at(static_cast<std::size_t>(member.index));
    // Bytes held already since the archive's end was read need no second trip.
    const auto next = std::upper_bound(starts.begin(), starts.end(), start);
    const std::uint64_t end = std::min(next != starts.end() ? *next : source.size(), source.held_from());
    if (start < end) spans.push_back({start, end - start});
  }
  std::sort(spans.begin(), spans.end(), [](const ByteSpan& a, const ByteSpan& b) { return a.offset < b.offset; });
  std::vector<ByteSpan> merged;
  for (const auto& span : spans) {
    if (!merged.empty() && span.offset <= merged.back().end() + MERGE_GAP) {
      merged.back().length = std::max(merged.back().end(), span.end()) - merged.back().offset;
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

namespace {

// The tables of the members written whole: their chunks, flushed apart by
// the publisher, are inflated on several threads at once.
void note_tables_written_whole(const ExtractionPlan& plan, const ChunkedFiles* tables, ChunkedMembers& chunked) {
  if (tables == nullptr) return;
  for (const PlannedMember& member : plan.members) {
    if (member.action != PlannedMember::Action::Write || member.signed_entry == nullptr) continue;
    if (chunked.find(member.index) != nullptr) continue;
    if (const ChunkTable* table = tables->find(member.name)) chunked.written_whole.emplace(member.index, table);
  }
}

// The host served another archive than the first one read in this update.
struct AnotherArchive {};

// One attempt at the host in use: its end and directory, checked to be the
// archive the first host served, then the members to write.
std::vector<std::string> apply_from_host(ArchiveHosts& hosts, const std::filesystem::path& target_root,
                                         const TransferPolicy& transfer, InstalledFiles& installed,
                                         const RangedUpdateProgress& progress, const FileReplacer& replace_file,
                                         const ExtractionWatch& watch, const ReleaseGate& release_gate,
                                         ArchiveIdentity* identity) {
  std::optional<RangedArchiveSource> source_holder;
  // Declared after the source, so it is closed first.
  std::optional<ZipReader> zip;
  try {
    source_holder.emplace(hosts.current(), transfer, watch.cancel);
    // Before any member byte comes from it.
    if (!hosts.same_archive(source_holder->fingerprint())) throw AnotherArchive{};
    zip.emplace(source_holder->open_reader());
  } catch (const HostRefusedRanges&) {
    throw;
  } catch (const ArchiveError&) {
    if (source_holder) source_holder->rethrow_read_failure();
    if (hosts.archive_fixed() && !source_holder) throw AnotherArchive{};
    // What can't be made sense of in place goes the usual way, which names the fault.
    throw RangesUnusable("the archive can't be read in place");
  } catch (const RangesUnusable&) {
    if (hosts.archive_fixed()) throw AnotherArchive{};
    throw;
  }
  RangedArchiveSource& source = *source_holder;
  try {
    if (zip->member_count() != source.member_offsets().size()) throw RangesUnusable("the archive's directory is odd");
    const SignedManifest* release = release_gate ? release_gate(*zip) : nullptr;
    const ReleaseManifest* manifest = release != nullptr ? &release->manifest : nullptr;
    const ExtractionPlan plan = plan_extraction(*zip, target_root, &installed, manifest, watch.replace_folders, watch.cancel);
    // Only a signed release's tables are trusted to say which bytes to fetch.
    const ChunkedFiles* tables = release != nullptr && release->extension.chunked ? &*release->extension.chunked : nullptr;
    ChunkedMembers chunked = find_chunked_members(plan, tables, source, watch.cancel);
    note_tables_written_whole(plan, tables, chunked);
    source.read_ahead(spans_to_fetch(plan, source, &chunked));

    const ReadAhead& stream = *source.stream();
    bool fetched_all = false;
    std::uint64_t reported = ~std::uint64_t{0};
    auto report_fetch = [&] {
      if (fetched_all) return;
      const std::uint64_t received = stream.received();
      if (received != reported && progress.on_fetch) progress.on_fetch(received, stream.planned());
      reported = received;
      if (received == stream.planned()) {
        fetched_all = true;
        if (progress.on_fetched_all) progress.on_fetched_all();
      }
    };
    report_fetch();
    source.on_stream_read(report_fetch);
    ExtractionWatch watch_reading = watch;
    watch_reading.member_at_hand = [&source](std::uint64_t index) { return source.member_at_hand(index); };
    watch_reading.member_offset = [&source](std::uint64_t index) {
      return source.member_offsets().at(static_cast<std::size_t>(index));
    };
    watch_reading.chunked = &chunked;
    auto locked = extract_planned(*zip, plan, &installed, [&](std::uint64_t done, std::uint64_t total) {
      report_fetch();
      if (fetched_all && progress.on_member) progress.on_member(done, total);
    }, replace_file, watch_reading);
    if (identity != nullptr) {
      *identity = source.identity();
      identity->directory = fingerprint_digest(source.fingerprint());
    }
    return locked;
  } catch (const ArchiveError&) {
    // A read that failed on the network shows up as a damaged archive; the real cause counts.
    source.rethrow_read_failure();
    throw;
  }
}

}  // namespace

std::optional<std::vector<std::string>> apply_archive_by_ranges(ArchiveHosts& hosts,
                                                                const std::filesystem::path& target_root,
                                                                const TransferPolicy& transfer,
                                                                InstalledFiles& installed,
                                                                const RangedUpdateProgress& progress,
                                                                const FileReplacer& replace_file,
                                                                const ExtractionWatch& watch,
                                                                const ReleaseGate& release_gate,
                                                                ArchiveIdentity* identity) {
  // The failure of the last host that failed, for when none is left.
  std::exception_ptr host_failure;
  for (;;) {
    try {
      // Members already written are in `installed` and the files match it:
      // the next host's plan leaves them out, and a member cut short is
      // fetched again whole.
      return apply_from_host(hosts, target_root, transfer, installed, progress, replace_file, watch, release_gate,
                             identity);
    } catch (const AnotherArchive&) {
      if (progress.on_text) progress.on_text(mirror_skipped_text(hosts.current()));
    } catch (const HostRefusedRanges&) {
      // No host left to read in place: the whole archive may still come.
      if (hosts.current_index() + 1 == hosts.count()) return std::nullopt;
    } catch (const RangesUnusable&) {
      return std::nullopt;
    } catch (...) {
      if (!ArchiveHosts::host_failed(std::current_exception())) throw;
      host_failure = std::current_exception();
    }
    if (!hosts.move_on()) {
      if (host_failure) std::rethrow_exception(host_failure);
      // Every other host serves another archive than the one first read.
      throw ConnectionFailure("No mirror serves the archive the first one did.");
    }
    if (progress.on_text) progress.on_text(mirror_taken_text(hosts.current()));
    if (watch.cancel != nullptr && watch.cancel->load()) throw Cancelled();
  }
}

}  // namespace tallemor
