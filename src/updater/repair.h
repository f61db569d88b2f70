#pragma once
// Puts the installation back to the published archive's content: every file
// is judged by its content, and only those missing or different are fetched
// and written. Files the archive doesn't know are left alone.

#include <filesystem>
#include <string>

#include "update_check.h"

namespace tallemor {

struct RepairResult {
  // The installation holds the archive's content.
  bool ok = false;
  // "All N game files are intact.", "Repaired N of M game files." or what failed.
  std::string message;
  // The player skipped it: every file is whole, repaired or as it was.
  bool skipped = false;
  FileTally files;
};

RepairResult repair_installation(const std::filesystem::path& base_dir, const UpdateProgress* progress = nullptr,
                                 const UpdateSeams& seams = {}, const UpdatePreferences& preferences = {});

}  // namespace tallemor
