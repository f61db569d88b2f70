#pragma once
// Where an archive member may land below the installation root.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "member_names.h"
#include "path_containment.h"

namespace tallemor {

// The absolute destination of `relative_name` below `resolved_root` (itself
// already absolute with links resolved, see resolve_links.h), with ".." parts
// and links (on Windows junctions too) resolved; nothing when that lands
// outside the root.
std::optional<std::filesystem::path> resolve_member_destination(const std::filesystem::path& resolved_root,
                                                                 std::string_view relative_name);

// The destinations of many members below one root, each folder looked at on
// disk once for all the members below it rather than once per member: an
// archive of thousands of files is planned at every update. Gives what
// resolve_member_destination gives.
class DestinationResolver {
 public:
  explicit DestinationResolver(std::filesystem::path resolved_root);
  // `relative_name` as normalize_member_path gives it: no empty, "." or ".." parts.
  std::optional<std::filesystem::path> resolve(std::string_view relative_name);

 private:
  struct Resolved {
    std::optional<std::filesystem::path> path;  // nothing: outside the root
    bool exists = false;
  };
  const Resolved& folder(std::string_view relative_name);
  Resolved step(const Resolved& parent, std::string_view relative_name, std::string_view last_part);
  // The whole name through resolve_member_destination, component by component.
  Resolved resolve_long_way(std::string_view relative_name) const;

  std::filesystem::path root_;
  std::unordered_map<std::string, Resolved> folders_;
};

}  // namespace tallemor
