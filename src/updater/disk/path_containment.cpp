#include "path_containment.h"

namespace tallemor {

bool is_within(const std::filesystem::path& root, const std::filesystem::path& candidate) {
  auto inside = candidate.begin();
  for (const auto& part : root) {
    // A trailing separator shows up as an empty last component; it adds nothing.
    if (part.empty()) continue;
    if (inside == candidate.end() || *inside != part) return false;
    ++inside;
  }
  return true;
}

std::filesystem::path relative_inside(const std::filesystem::path& root, const std::filesystem::path& inside) {
  auto part = inside.begin();
  for (const auto& root_part : root) {
    if (root_part.empty()) continue;
    if (part == inside.end()) return {};
    ++part;
  }
  std::filesystem::path relative;
  for (; part != inside.end(); ++part) relative /= *part;
  return relative;
}

}  // namespace tallemor
