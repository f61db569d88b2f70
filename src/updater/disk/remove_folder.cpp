#include "remove_folder.h"

#include <vector>

#include "resolve_links.h"

namespace tallemor {

void remove_folder_without_following(const std::filesystem::path& folder) {
  // The C++ library's remove_all descends into a junction on Windows, as it
  // can't tell one from a folder; each entry is judged here instead.
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) entries.push_back(entry.path());
  for (const auto& entry : entries) {
    const auto status = std::filesystem::symlink_status(entry);
    if (is_link_or_reparse_point(entry, status)) {
      remove_link_itself(entry);
    } else if (std::filesystem::is_directory(status)) {
      remove_folder_without_following(entry);
    } else {
      std::filesystem::remove(entry);
    }
  }
  std::filesystem::remove(folder);
}

}  // namespace tallemor
