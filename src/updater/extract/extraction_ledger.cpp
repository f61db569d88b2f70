#include "extraction_ledger.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "chunked_copy.h"

namespace tallemor {

namespace {

// The chunks a member's content is cut into, when its release lists them.
std::optional<RecordedChunks> chunks_of(const PlannedMember& member, const ExtractionWatch& watch) {
  if (watch.chunked == nullptr || watch.chunked->tables == nullptr) return std::nullopt;
  const ChunkedFiles& tables = *watch.chunked->tables;
  const ChunkTable* table = tables.find(member.name);
  if (table == nullptr) return std::nullopt;
  RecordedChunks recorded{std::string(tables.parameters.algorithm), {}};
  recorded.chunks.reserve(table->chunks.size());
  for (const TableChunk& chunk : table->chunks) recorded.chunks.push_back({chunk.offset, chunk.length, chunk.hash});
  return recorded;
}

}  // namespace

ExtractionLedger::ExtractionLedger(const ExtractionPlan& plan, InstalledFiles* installed,
                                   const MemberProgress& progress, const ExtractionWatch& watch)
    : plan_(plan),
      installed_(installed),
      progress_(progress),
      watch_(watch),
      done_(plan.member_count - plan.members.size()) {}

void ExtractionLedger::count_done() {
  ++done_;
  if (progress_) progress_(done_, plan_.member_count);
}

void ExtractionLedger::note_written(const PlannedMember& member, bool placed) {
  if (!placed) {
    locked_.push_back(member.relative);
    return;
  }
  written_.push_back(member.destination);
  if (watch_.written != nullptr) watch_.written->push_back(member.destination);
  if (installed_ != nullptr) {
    const auto chunks = chunks_of(member, watch_);
    installed_->record(member.relative, member.destination, member.stat.size, member.stat.crc, member.signed_hash(),
                       chunks ? &*chunks : nullptr);
  }
}

void ExtractionLedger::note_kept(const PlannedMember& member) {
  if (installed_ != nullptr) {
    const auto chunks = chunks_of(member, watch_);
    installed_->record(member.relative, member.kept, member.stat.size, member.stat.crc, member.signed_hash(),
                       chunks ? &*chunks : nullptr);
  }
}

void ExtractionLedger::forget(const PlannedMember& member) {
  if (installed_ != nullptr) installed_->forget(member.relative);
}

std::vector<std::filesystem::path> ExtractionLedger::take_written() { return std::exchange(written_, {}); }

void ExtractionLedger::finish() {
  if (progress_ && plan_.members.empty()) progress_(plan_.member_count, plan_.member_count);
  if (watch_.file_members != nullptr) {
    *watch_.file_members = static_cast<std::uint64_t>(std::ranges::count_if(
        plan_.members, [](const PlannedMember& member) { return member.action != PlannedMember::Action::Folder; }));
  }
  if (installed_ != nullptr) {
    // Files of members that left the archive are no longer the updater's to vouch for.
    std::set<std::string> files;
    for (const auto& planned : plan_.members) {
      if (planned.action != PlannedMember::Action::Folder) files.insert(planned.relative);
    }
    installed_->keep_only(files);
  }
}

}  // namespace tallemor
