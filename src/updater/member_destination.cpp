#include "member_destination.h"

#include <algorithm>

#include "resolve_links.h"
#include "text.h"

namespace tallemor {

std::string member_relative_name(std::string_view member_name) {
  std::string name(member_name);
  std::replace(name.begin(), name.end(), '\\', '/');
  name.erase(0, name.find_first_not_of('/'));
  if (name.find_first_not_of('/') == std::string::npos) name.clear();
  return name;
}

bool is_folder_member(std::string_view member_name) {
  return !member_name.empty() && (member_name.back() == '/' || member_name.back() == '\\');
}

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

std::optional<std::filesystem::path> resolve_member_destination(const std::filesystem::path& resolved_root,
                                                                 std::string_view relative_name) {
  std::string trimmed(relative_name);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.empty()) return std::nullopt;
  auto relative = path_from_utf8(trimmed);
  // A drive or network name ("C:/...", "//server") would replace the root when joined.
  if (relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
  // Links are resolved only up to the first folder that doesn't exist yet, and
  // a ".." after it can lead back onto a link ("missing/../link/x"); another
  // pass resolves that. Three passes settle any name; a file system changing
  // underneath may need one more, and one that never settles is refused.
  auto destination = resolved_root / relative;
  for (int pass = 0;; ++pass) {
    auto resolved = resolve_links(destination);
    // A name ending in ".." normalises to a folder path with a trailing separator.
    if (!resolved.has_filename()) resolved = resolved.parent_path();
    if (resolved == destination) break;
    if (pass == 4) return std::nullopt;
    destination = std::move(resolved);
  }
  if (!is_within(resolved_root, destination)) return std::nullopt;
  return destination;
}

}  // namespace tallemor
