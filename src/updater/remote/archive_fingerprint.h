#pragma once
// The fingerprint of an archive downloaded whole, to compare it with the one
// the first host served in place.

#include <filesystem>

#include "archive_hosts.h"

namespace tallemor {

// The file's size and central directory. Throws ArchiveError when it holds
// no readable directory, std::filesystem::filesystem_error when it can't be
// read.
ArchiveFingerprint fingerprint_of_file(const std::filesystem::path& archive);

}  // namespace tallemor
