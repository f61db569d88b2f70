#include "free_space.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "safe_extract.h"

namespace tallemor {

std::string size_text(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1000ull * 1000) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1e3);
  } else if (bytes < 1000ull * 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
  }
  return text;
}

std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path, const FreeSpaceProbe& probe) {
  if (probe) return probe(path);
  std::error_code error;
  const auto space = std::filesystem::space(path, error);
  if (error) return std::nullopt;
  return space.available;
}

std::string not_enough_space_text(const std::filesystem::path& path, std::uint64_t needed, std::uint64_t free) {
  return "not enough free space on " + volume_name(path) + " (" + size_text(needed) + " needed, " + size_text(free) +
         " free)";
}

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
