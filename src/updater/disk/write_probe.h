#pragma once
// Whether the installation's folder takes new files at all: the game under
// C:\Program Files for a player who is no administrator, or a read-only copy.
// Better told once, before downloading, than as one failure per file.

#include <filesystem>
#include <optional>
#include <string>

namespace tallemor {

// Creates and deletes a probe file in `root`; returns the system's reason
// when the file can't be created, nothing when it can.
std::optional<std::string> new_file_refused(const std::filesystem::path& root);

// The warning for a folder the launcher can't write, naming it and what the
// player can do.
std::string unwritable_folder_message(const std::filesystem::path& root);

// What the player can do about it, in this platform's terms (one file per platform).
const char* unwritable_folder_remedy();

}  // namespace tallemor
