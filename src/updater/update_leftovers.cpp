#include "update_leftovers.h"

#include <string>
#include <system_error>

#include "resolve_links.h"
#include "launcher_files.h"
#include "temporary_archive.h"

namespace tallemor {

namespace {

bool is_update_copy(const std::filesystem::path& path) {
  const auto name = path.filename().native();
  const auto suffix = std::filesystem::path(UPDATE_TEMP_SUFFIX).native();
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void remove_update_leftovers(const std::filesystem::path& install_root) {
  remove_abandoned_temporary_archives();
  std::error_code error;
  std::filesystem::recursive_directory_iterator entries(
      install_root, std::filesystem::directory_options::skip_permission_denied, error);
  if (error) return;
  for (auto end = std::filesystem::recursive_directory_iterator(); entries != end; entries.increment(error)) {
    if (error) return;
    const auto& entry = *entries;
    std::error_code ignored;
    const bool copy = is_update_copy(entry.path());
    // Only a folder is walked into and only a copy removed: any other file
    // needs no closer look than the type its folder listing gave.
    if (!copy && !entry.is_directory(ignored)) continue;
    // A link (on Windows also a junction) is removed itself, never followed:
    // what lies behind it is not the installation's.
    if (is_link_or_reparse_point(entry.path())) {
      entries.disable_recursion_pending();
      if (copy) std::filesystem::remove(entry.path(), ignored);
    } else if (copy && !entry.is_directory(ignored)) {
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

}  // namespace tallemor
