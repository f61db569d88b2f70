#pragma once
// Asks the system to start writing the open file's data to disk, without
// waiting: the writing overlaps the rest of the update, and the flush before
// the version files finds little left to wait for.

namespace tallemor {

void start_writing_back(int fd) noexcept;

}  // namespace tallemor
