#pragma once
// Whether the installation's disk can take an update before it writes a byte:
// a disk that fills half-way leaves a game of two versions.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "errors.h"

namespace tallemor {

// Bytes free for this user on the disk holding `path`; tests put a small disk
// in its place.
using FreeSpaceProbe = std::function<std::uint64_t(const std::filesystem::path& path)>;

// The disk is too small for the update; nothing was written.
class NotEnoughSpace : public Error {
 public:
  using Error::Error;
};

// Bytes free for this user on the disk holding `path`, told by `probe` when
// there is one; nothing when the system won't say.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path, const FreeSpaceProbe& probe);

// "not enough free space on C:\ (1.20 GB needed, 800.0 MB free)"
std::string not_enough_space_text(const std::filesystem::path& path, std::uint64_t needed, std::uint64_t free);

// The drive ("C:\") or mount point ("/home") that holds `path`, as players
// know it (one implementation per platform).
std::string volume_name(const std::filesystem::path& path);

// "12.3 MB", "1.25 GB": sizes in the units a file manager shows.
std::string size_text(std::uint64_t bytes);

}  // namespace tallemor
