#pragma once
// Where an archive member may land below the installation root.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tallemor {

// The member name with every "\" turned into "/" and leading "/" removed.
std::string member_relative_name(std::string_view member_name);

// A member name ending in "/" or "\" names a folder.
bool is_folder_member(std::string_view member_name);

// `candidate` is `root` or lies below it, compared component by component, so
// a sibling "root-old" is not inside "root".
bool is_within(const std::filesystem::path& root, const std::filesystem::path& candidate);

// The part of `inside` below `root`, for a path is_within(root, inside). Unlike
// lexically_relative it takes extended-length paths ("\\?\C:\..."), which
// the C++ library on Windows doesn't parse as such.
std::filesystem::path relative_inside(const std::filesystem::path& root, const std::filesystem::path& inside);

// The absolute destination of `relative_name` below `resolved_root` (itself
// already absolute with links resolved, see resolve_links.h), with ".." parts
// and links (on Windows junctions too) resolved; nothing when that lands
// outside the root.
std::optional<std::filesystem::path> resolve_member_destination(const std::filesystem::path& resolved_root,
                                                                 std::string_view relative_name);

}  // namespace tallemor
