#pragma once
// A member of a release the launcher reads into memory (the manifest, its
// signature, the release extension), bounded before a byte is inflated.

#include <cstdint>
#include <string>
#include <string_view>

#include "zip_reader.h"

namespace tallemor {

// The member whole. Throws ReleaseRefused ("The archive's {what} ('{name}')
// has more than {cap} bytes, too many to be one.") when it has more than
// `cap` bytes: as the directory states it, and as read, since the directory
// may understate it; at most one byte past the cap is ever read.
std::string read_small_member(const ZipReader& archive, std::uint64_t index, std::string_view what, std::uint64_t cap);

}  // namespace tallemor
