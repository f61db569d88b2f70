#pragma once
// Members of a release read through the launcher's own inflater, as
// extraction reads them, so the release checks and extraction never judge a
// member's bytes differently (bytes after a Deflate stream are damage to
// both). The manifest, its signature and the release extension are read into
// memory, bounded before a byte is inflated.

#include <cstdint>
#include <string>
#include <string_view>

#include "member_inflater.h"
#include "zip_reader.h"

namespace tallemor {

// Hands the member's content to `sink`, then checks it against the
// directory's size and CRC-32. `sink` sees each piece before the check does,
// so it may stop at a cap of its own first. Throws ArchiveError.
void read_member_content(const ZipReader& archive, std::uint64_t index, const ContentSink& sink);

// The member whole. Throws ReleaseRefused ("The archive's {what} ('{name}')
// has more than {cap} bytes, too many to be one.") when it has more than
// `cap` bytes: as the directory states it, and as inflated, since the
// directory may understate it; at most one piece past the cap is inflated.
std::string read_small_member(const ZipReader& archive, std::uint64_t index, std::string_view what, std::uint64_t cap);

}  // namespace tallemor
