#include "member_destination.h"

#include <algorithm>

#include "resolve_links.h"
#include "text.h"

namespace tallemor {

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

DestinationResolver::DestinationResolver(std::filesystem::path resolved_root) : root_(std::move(resolved_root)) {}

std::optional<std::filesystem::path> DestinationResolver::resolve(std::string_view relative_name) {
  const auto slash = relative_name.rfind('/');
  if (slash == std::string_view::npos) return step({root_, true}, relative_name, relative_name).path;
  return step(folder(relative_name.substr(0, slash)), relative_name, relative_name.substr(slash + 1)).path;
}

const DestinationResolver::Resolved& DestinationResolver::folder(std::string_view relative_name) {
  const std::string key(relative_name);
  if (const auto known = folders_.find(key); known != folders_.end()) return known->second;
  const auto slash = relative_name.rfind('/');
  Resolved resolved = slash == std::string_view::npos
                          ? step({root_, true}, relative_name, relative_name)
                          : step(folder(relative_name.substr(0, slash)), relative_name, relative_name.substr(slash + 1));
  return folders_.emplace(key, std::move(resolved)).first->second;
}

DestinationResolver::Resolved DestinationResolver::step(const Resolved& parent, std::string_view relative_name,
                                                        std::string_view last_part) {
  // Past a link that leads out of the root, a name may still come back in ("up/root/x").
  if (!parent.path) return resolve_long_way(relative_name);
  auto candidate = *parent.path / path_from_utf8(std::string(last_part));
  // Below a folder that doesn't exist, nothing exists to lead elsewhere.
  if (!parent.exists) return {std::move(candidate), false};
  std::error_code error;
  const auto status = std::filesystem::symlink_status(candidate, error);
  if (status.type() == std::filesystem::file_type::not_found) return {std::move(candidate), false};
  if (!error && !is_link_or_reparse_point(candidate, status)) return {std::move(candidate), true};
  // A link, or a part that can't be examined (which throws there).
  return resolve_long_way(relative_name);
}

DestinationResolver::Resolved DestinationResolver::resolve_long_way(std::string_view relative_name) const {
  auto full = resolve_member_destination(root_, relative_name);
  std::error_code ignored;
  const bool exists = full && std::filesystem::exists(*full, ignored);
  return {std::move(full), exists};
}

}  // namespace tallemor
