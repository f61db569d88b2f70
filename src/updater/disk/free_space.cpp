/*
 * Measures the free space on a path's disk and words the message for when it is too little.
 */
#include "free_space.h"

#include <algorithm>
#include <cstdio>

namespace tallemor {

std::string size_text(std::uint64_t bytes) {
  char text[32];
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1000ull * 1000) {
    // Units step by 1000, not 1024: 1,500 bytes give "1.5 KB" and 1,250,000,000 give "1.25 GB".
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1e3);
  } else if (bytes < 1000ull * 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
  }
  return text;
}

std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path, const FreeSpaceProbe& probe) {
  // A probe's answer is final; the real disk isn't asked.
  if (probe) return probe(path);
  std::error_code error;
  const auto space = std::filesystem::space(path, error);
  if (error) return std::nullopt;
  // Unlike the free field, this leaves out space the system keeps for privileged users.
  return space.available;
}

std::string not_enough_space_text(const std::filesystem::path& path, std::uint64_t needed, std::uint64_t free) {
  return "not enough free space on " + volume_name(path) + " (" + size_text(needed) + " needed, " + size_text(free) +
         " free)";
}

}  // namespace tallemor
