#pragma once
// Snapshot of a folder tree, to show what an operation added or left behind.

#include <filesystem>
#include <map>
#include <string>

#include "temp_dir.h"

namespace tallemor::testing {

// Relative path of every entry below `root` mapped to its content ("<dir>"
// for folders, "<link>" for symbolic links, which are not followed).
inline std::map<std::string, std::string> tree_listing(const std::filesystem::path& root) {
  std::map<std::string, std::string> listing;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    // UTF-8 on every platform: a narrow path string would lose letters on Windows.
    auto generic = it->path().lexically_relative(root).generic_u8string();
    std::string relative(generic.begin(), generic.end());
    if (it->is_symlink()) {
      listing[relative] = "<link>";
    } else if (it->is_directory()) {
      listing[relative] = "<dir>";
    } else {
      listing[relative] = read_file(it->path());
    }
  }
  return listing;
}

inline bool has_leftover_temporary(const std::filesystem::path& root) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().filename().wstring().ends_with(L".update_tmp")) return true;
  }
  return false;
}

}  // namespace tallemor::testing
