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

#ifndef _WIN32
// Asks the system to start writing the open file's data to disk, without
// waiting: the writing overlaps the rest of the update, and the flush before
// the version files finds little left to wait for.
void start_writing_back(int fd) noexcept;
#endif

}  // namespace tallemor
