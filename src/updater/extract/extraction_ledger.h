#pragma once
// What an extraction wrote, kept and could not replace, told to the
// installed-files record, the caller's watch and the progress as it happens.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "installed_files.h"
#include "safe_extract.h"

namespace tallemor {

class ExtractionLedger {
 public:
  // `installed` may be null.
  ExtractionLedger(const ExtractionPlan& plan, InstalledFiles* installed, const MemberProgress& progress,
                   const ExtractionWatch& watch);

  // One more member of the archive is done.
  void count_done();
  // A written member was moved in (`placed`), or stayed locked.
  void note_written(const PlannedMember& member, bool placed);
  // A member whose destination held its content already.
  void note_kept(const PlannedMember& member);
  // The record no longer vouches for the member's file: it changed behind it.
  void forget(const PlannedMember& member);
  // The destinations written since the last call, to be flushed.
  std::vector<std::filesystem::path> take_written();
  const std::vector<std::string>& locked() const { return locked_; }
  // Tells the file count, and leaves the record vouching for the plan's files only.
  void finish();

 private:
  const ExtractionPlan& plan_;
  InstalledFiles* installed_;
  const MemberProgress& progress_;
  const ExtractionWatch& watch_;
  // Members without a place in the root are in no plan; they only count.
  std::uint64_t done_;
  std::vector<std::string> locked_;
  std::vector<std::filesystem::path> written_;
};

}  // namespace tallemor
