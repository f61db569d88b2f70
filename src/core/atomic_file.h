#pragma once
// Replacing a file's content all at once (one file per platform).

#include <filesystem>
#include <string_view>

namespace tallemor {

// Writes `content` to a temporary file in the target's folder, flushes it to
// disk and renames it over `target`, so readers see either the old or the new
// content, never a mix. Throws Error on failure; the old file is then left as
// it was and the temporary file is gone.
void write_file_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace tallemor
