/*
 * Keeps the account of one extraction and passes what it is told to the installed-files record,
 * the caller's watch and the progress callback. extract_planned takes the written paths for its
 * flushes, looks at the locked names before each version file, and calls finish last. Plan, watch
 * and progress are held by reference, so they must outlive the ledger.
 */
#include "extraction_ledger.h"

#include <algorithm>
#include <set>
#include <utility>

namespace tallemor {

// With 10 members in the archive and 7 in the plan, the count starts at 3, so seven more reach 10.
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
  // Returns before the record is touched, so it doesn't vouch for content that never landed.
  if (!placed) {
    locked_.push_back(member.relative);
    return;
  }
  written_.push_back(member.destination);
  if (watch_.written != nullptr) watch_.written->push_back(member.destination);
  if (installed_ != nullptr) {
    installed_->record(member.relative, member.destination, member.stat.size, member.stat.crc, member.signed_hash());
  }
}

void ExtractionLedger::note_kept(const PlannedMember& member) {
  if (installed_ != nullptr) {
    installed_->record(member.relative, member.kept, member.stat.size, member.stat.crc, member.signed_hash());
  }
}

void ExtractionLedger::forget(const PlannedMember& member) {
  if (installed_ != nullptr) installed_->forget(member.relative);
}

// Leaves the list empty, so the flush after the version files doesn't repeat the earlier paths.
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
    // Built from the plan rather than from written_, so kept and locked files stay in the record
    // too.
    for (const auto& planned : plan_.members) {
      if (planned.action != PlannedMember::Action::Folder) files.insert(planned.relative);
    }
    installed_->keep_only(files);
  }
}

}  // namespace tallemor
