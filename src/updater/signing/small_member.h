#pragma once
// A member of a release the launcher reads into memory (the manifest, its
// signature, the release extension), bounded before a byte is inflated, and
// members' content read the way extraction inflates it.

#include <cstdint>
#include <string>
#include <string_view>

#include "member_inflater.h"
#include "zip_reader.h"

namespace tallemor {

// Hands the member's content to `sink` the way extraction inflates it (so
// bytes after a Deflate stream are damage here too), then checks it against
// the directory's size and CRC-32. `sink` sees each piece before the check
// does, so it may stop at a cap of its own first. Throws ArchiveError.
void read_member_content(const ZipReader& archive, std::uint64_t index, const ContentSink& sink);

// The member whole. Throws ReleaseRefused ("The archive's {what} ('{name}')
// has more than {cap} bytes, too many to be one.") when it has more than
// `cap` bytes: as the directory states it, and as inflated, since the
// directory may understate it.
std::string read_small_member(const ZipReader& archive, std::uint64_t index, std::string_view what, std::uint64_t cap);

}  // namespace tallemor
