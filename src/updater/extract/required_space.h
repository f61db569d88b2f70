#pragma once
// Whether the installation's disk can take what a plan writes.

#include "free_space.h"
#include "safe_extract.h"

namespace tallemor {

// Throws NotEnoughSpace unless the disk of `plan.root` has room for every file
// the plan writes plus one more of the largest (a new copy lies beside its
// old file until it takes its place). `probe` null: the system's own figure.
void require_free_space(const ExtractionPlan& plan, const FreeSpaceProbe& probe);

}  // namespace tallemor
