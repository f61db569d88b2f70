#include "ranged_update.h"

#include <algorithm>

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

std::optional<std::vector<std::string>> apply_archive_by_ranges(const std::string& url,
                                                                const std::filesystem::path& target_root,
                                                                const TransferPolicy& transfer,
                                                                InstalledFiles& installed,
                                                                const RangedUpdateProgress& progress,
                                                                const FileReplacer& replace_file,
                                                                const ExtractionWatch& watch,
                                                                const ReleaseGate& release_gate,
                                                                ArchiveIdentity* identity) {
  try {
    std::optional<RangedArchiveSource> source_holder;
    // Declared after the source, so it is closed first.
    std::optional<ZipReader> zip;
    try {
      source_holder.emplace(url, transfer, watch.cancel);
      zip.emplace(source_holder->open_reader());
    } catch (const ArchiveError&) {
      if (source_holder) source_holder->rethrow_read_failure();
      // What can't be made sense of in place goes the usual way, which names the fault.
      return std::nullopt;
    }
    RangedArchiveSource& source = *source_holder;
    try {
      if (zip->member_count() != source.member_offsets().size()) return std::nullopt;
      const SignedManifest* release = release_gate ? release_gate(*zip) : nullptr;
      const ReleaseManifest* manifest = release != nullptr ? &release->manifest : nullptr;
      const ExtractionPlan plan = plan_extraction(*zip, target_root, &installed, manifest, watch.replace_folders, watch.cancel);
      // Only a signed release's tables are trusted to say which bytes to fetch.
      const ChunkedFiles* tables =
          release != nullptr && release->extension.chunked ? &*release->extension.chunked : nullptr;
      const ChunkedMembers chunked = find_chunked_members(plan, tables, source, watch.cancel);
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
      if (identity != nullptr) *identity = source.identity();
      return locked;
    } catch (const ArchiveError&) {
      // A read that failed on the network shows up as a damaged archive; the real cause counts.
      source.rethrow_read_failure();
      throw;
    }
  } catch (const RangesUnusable&) {
    return std::nullopt;
  }
}

}  // namespace tallemor
