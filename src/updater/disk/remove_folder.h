#pragma once
// Removing a folder of the installation with all it holds, without following
// links: a link or junction inside it (another disk's music folder) is
// removed itself, and what lies behind it stays.

#include <filesystem>

namespace tallemor {

// Throws std::filesystem::filesystem_error when something can't be removed.
void remove_folder_without_following(const std::filesystem::path& folder);

// Removes a link, junction or other reparse point itself, whatever it leads
// to (one file per platform). Throws std::filesystem::filesystem_error.
void remove_link_itself(const std::filesystem::path& link);

}  // namespace tallemor
