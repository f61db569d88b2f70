/*
 * Takes size and modification time from a single lstat call, so both describe the same moment, and
 * converts the time to the file clock's ticks.
 */
#include "file_facts.h"

#include <sys/stat.h>

#include <chrono>

namespace tallemor {

std::optional<FileFacts> regular_file_facts(const std::filesystem::path& file) {
  struct stat info {};
  // lstat doesn't follow links, so a link to a regular file fails S_ISREG and gives nothing, as a
  // missing path does.
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // The same ticks std::filesystem::last_write_time gives, so records written before still match.
  const auto since_epoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  const auto modified = std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::nanoseconds>(since_epoch));
  return FileFacts{static_cast<std::uint64_t>(info.st_size),
                   static_cast<std::int64_t>(
                       std::chrono::time_point_cast<std::filesystem::file_time_type::duration>(modified)
                           .time_since_epoch()
                           .count())};
}

}  // namespace tallemor
