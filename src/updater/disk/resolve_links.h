#pragma once
// Where a path really leads: every part that exists is followed through
// symbolic links (and, on Windows, junctions and other reparse points), the
// parts that don't exist yet are kept as given (one file per platform).

#include <filesystem>

namespace tallemor {

// `path` (absolute) with its existing parts resolved as the system resolves
// them when the path is opened, ".." and "." parts taken out. Throws
// std::filesystem::filesystem_error when an existing part can't be examined.
std::filesystem::path resolve_links(const std::filesystem::path& path);

// Whether `entry` is a link or, on Windows, any reparse point: something a
// walk through the installation must not descend into.
bool is_link_or_reparse_point(const std::filesystem::path& entry);
// The same for an entry whose symlink_status was just taken: no second look
// where that status tells (a link shows as one on POSIX).
bool is_link_or_reparse_point(const std::filesystem::path& entry, const std::filesystem::file_status& own_status);

}  // namespace tallemor
