/*
 * Runs the ordinary update in its repair mode and joins its outcome with the tally of files it
 * filled in on the way.
 */
#include "repair.h"

namespace tallemor {

RepairResult repair_installation(const std::filesystem::path& base_dir, const UpdateProgress* progress,
                                 const UpdateSeams& seams, const UpdatePreferences& preferences) {
  FileTally files;
  const UpdateResult result = update_installation(base_dir, UpdateMode::Repair, progress, seams, preferences, &files);
  return {result.ok, result.message, result.skipped, files};
}

}  // namespace tallemor
