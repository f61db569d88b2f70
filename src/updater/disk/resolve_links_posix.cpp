#include "resolve_links.h"

namespace tallemor {

std::filesystem::path resolve_links(const std::filesystem::path& path) { return std::filesystem::weakly_canonical(path); }

bool is_link_or_reparse_point(const std::filesystem::path&, const std::filesystem::file_status& own_status) {
  return std::filesystem::is_symlink(own_status);
}

bool is_link_or_reparse_point(const std::filesystem::path& entry) {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(entry, error));
}

}  // namespace tallemor
