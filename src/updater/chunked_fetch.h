#pragma once
// Block-level updates of a signed release read in place: a changed large
// file whose release carries its chunk table is built from the chunks its
// installed copy holds and only the missing chunks' stored bytes travel.

#include <atomic>

#include "chunked_copy.h"
#include "safe_extract.h"

namespace tallemor {

struct ChunkedFiles;
class InstalledFiles;
class RangedArchiveSource;

// The members of `plan` to build from chunks: each written file listed in
// `tables` (signed and checked against the directory; may be null) whose
// destination is a regular file cut, with the tables' parameters, into
// enough chunks of the new content (chunk_plan.h): cut as `record` keeps
// it while the file is as recorded, read and cut again otherwise; and the
// tables of the other written files listed there, fetched whole and written
// chunk by chunk. Reads each member built from chunks' local header from `source`, which is also where the copies read their
// chunks. Throws Cancelled once `cancel` (may be null) is set; ArchiveError
// for a local header that is none or stored bytes past the directory; what
// fetching throws.
ChunkedMembers find_chunked_members(const ExtractionPlan& plan, const ChunkedFiles* tables,
                                    const InstalledFiles& record, RangedArchiveSource& source,
                                    const std::atomic<bool>* cancel);

}  // namespace tallemor
