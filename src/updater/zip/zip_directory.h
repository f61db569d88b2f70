#pragma once
// Just enough of a ZIP archive's end records and central directory to know
// where each member's bytes lie, so a remote archive can be read piece by piece.

#include <cstdint>
#include <string_view>
#include <vector>

namespace tallemor {

struct CentralDirectoryPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
};

// Where the central directory lies, from the archive's last bytes: `tail`
// holds the bytes from `tail_offset` to the archive's end. ZIP64 end records
// are followed. Throws ArchiveError when no end record is found or the
// records point outside the archive.
CentralDirectoryPlace find_central_directory(std::string_view tail, std::uint64_t tail_offset);

// The offsets of the members' local headers, in directory order (the order
// libzip numbers them in). Throws ArchiveError for a damaged directory.
std::vector<std::uint64_t> member_header_offsets(std::string_view directory, std::uint64_t entries);

// A local header's fixed part, which holds the lengths of what follows it.
inline constexpr std::uint64_t LOCAL_HEADER_SIZE = 30;
// Where a member's stored bytes start, from the fixed part of its local
// header found at `header_offset`. Throws ArchiveError when those bytes are
// no local header.
std::uint64_t member_data_offset(std::string_view local_header, std::uint64_t header_offset);

}  // namespace tallemor
