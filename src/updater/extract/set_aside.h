#pragma once
// The launcher's own files that an update replaced while they ran. Windows
// won't replace a running program or a loaded library, but it lets one be
// renamed: the running launcher keeps using the renamed file, and the next
// start, which runs the new files, deletes it.

#include <filesystem>
#include "launcher_files.h"

namespace tallemor {


// Renames `file` (inside `root`) to a free name beside it ending in
// SET_ASIDE_SUFFIX and notes that name in the record first, so even a launcher
// killed right after leaves nothing unlisted. Returns the new name. Throws
// std::filesystem::filesystem_error.
std::filesystem::path set_file_aside(const std::filesystem::path& root, const std::filesystem::path& file);

// Puts a file renamed aside back under its own name, after the new copy could
// not take its place after all; quietly.
void restore_file_set_aside(const std::filesystem::path& set_aside, const std::filesystem::path& file);

// Deletes the files the record lists; those still held (another launcher
// runs from them) stay listed for the next start. Quiet: leftovers only cost
// space.
void remove_files_set_aside(const std::filesystem::path& root);

}  // namespace tallemor
