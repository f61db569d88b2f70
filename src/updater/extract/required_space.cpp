#include "required_space.h"

#include <algorithm>
#include <limits>

namespace tallemor {

void require_free_space(const ExtractionPlan& plan, const FreeSpaceProbe& probe) {
  // A forged directory may state sizes whose sum wraps around to a few bytes;
  // held at the largest number, it fits no disk.
  const auto saturated_sum = [](std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
  };
  std::uint64_t total = 0;
  std::uint64_t largest = 0;
  for (const auto& member : plan.members) {
    if (member.action != PlannedMember::Action::Write) continue;
    total = saturated_sum(total, member.stat.size);
    largest = std::max(largest, member.stat.size);
  }
  if (total == 0) return;
  const std::uint64_t needed = saturated_sum(total, largest);
  // A disk that won't say how full it is gets the benefit of the doubt.
  const auto free = free_bytes(plan.root, probe);
  if (free && *free < needed) throw NotEnoughSpace(not_enough_space_text(plan.root, needed, *free));
}

}  // namespace tallemor
