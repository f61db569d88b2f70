#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "path_containment.h"

namespace tallemor {

// The folders an extraction creates for its files' copies. When it fails,
// those still empty are removed again (deepest first): a member refused in a
// folder of its own leaves no trace of it. Created before the copies and
// gone after them, so the copies are gone by then.
class FoldersForCopies {
 public:
  void create(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    for (auto at = folder; at.has_relative_path() && !std::filesystem::exists(at); at = at.parent_path()) {
      missing.push_back(at);
    }
    std::filesystem::create_directories(folder);
    created_.insert(created_.end(), missing.begin(), missing.end());
  }
  // A folder the archive names, and the folders above it, now stay.
  void placed(const std::filesystem::path& folder) {
    std::erase_if(created_, [&](const std::filesystem::path& made) { return is_within(made, folder); });
  }
  void keep_all() { created_.clear(); }
  ~FoldersForCopies() {
    std::ranges::sort(created_, std::ranges::greater{}, [](const auto& path) { return path.native().size(); });
    std::error_code not_empty;
    for (const auto& folder : created_) std::filesystem::remove(folder, not_empty);
  }

 private:
  std::vector<std::filesystem::path> created_;
};

}  // namespace tallemor
