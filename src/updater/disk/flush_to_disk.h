#pragma once
// Making an update's written files durable before a marker claims them: after
// a power cut a marker must never name files that never reached the disk. One
// flush for all the files, not one per file (one file per platform).

#include <filesystem>
#include <vector>

namespace tallemor {

// Flushes `files` (all below `root`) and their folders to disk. Throws
// std::filesystem::filesystem_error when the system reports that they could
// not be written.
void flush_to_disk(const std::filesystem::path& root, const std::vector<std::filesystem::path>& files);

}  // namespace tallemor
