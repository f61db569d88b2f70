#pragma once
// Moving a finished file over another on Windows so that a virus scanner, an
// indexer or a backup tool that holds the old one open with delete sharing
// doesn't stop it, and a read-only old file is replaced all the same.

#include <filesystem>

namespace tallemor {

// Renames `temporary` over `destination` through the temporary file's own
// handle with POSIX semantics, falling back to MoveFileExW where the file
// system has no such rename (FAT, exFAT, network shares). Returns 0 on
// success, else the system's error code.
unsigned long rename_over(const std::filesystem::path& temporary, const std::filesystem::path& destination);

}  // namespace tallemor
