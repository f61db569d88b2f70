#pragma once
// Whether an archive can be applied whole, judged from its central directory
// and the installation before the first file is replaced: a member found
// unwritable only when its turn came would leave the installation half old,
// half new, and every later update would stop at the same place.

#include <optional>
#include <string>

#include "name_rules.h"
#include "safe_extract.h"

namespace tallemor {

// Throws ArchiveRefused, "'{member}' ..." for the first offending member in
// archive order, when a member would be written but can't be: its compression
// method is not supported, it is encrypted, its name is unusable, it names the
// same file as an earlier member (after normalising, folding case as Windows
// does, or through a link), it is a file where the archive or the installation
// has a folder of that name (or the other way round). Names and links leading
// out were judged while planning (plan.first_refusal).
void refuse_unwritable_members(const ExtractionPlan& plan);

}  // namespace tallemor
