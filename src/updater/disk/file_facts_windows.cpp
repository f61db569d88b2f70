/*
 * Asks the C++ library for type, size and time in turn, giving nothing once one can't be had.
 */
#include "file_facts.h"

namespace tallemor {

std::optional<FileFacts> regular_file_facts(const std::filesystem::path& file) {
  std::error_code error;
  // A failed symlink_status gives a type that isn't regular, so this test covers errors too.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) return std::nullopt;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return std::nullopt;
  const auto modified = std::filesystem::last_write_time(file, error);
  if (error) return std::nullopt;
  return FileFacts{size, static_cast<std::int64_t>(modified.time_since_epoch().count())};
}

}  // namespace tallemor
