#pragma once
// A regular file's size and modification time, learnt in one look at its
// metadata: the installed-files record vouches for files by these.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tallemor {

struct FileFacts {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the file clock's ticks
};

// Nothing for a path that is missing, a link or not a regular file.
std::optional<FileFacts> regular_file_facts(const std::filesystem::path& file);

}  // namespace tallemor
