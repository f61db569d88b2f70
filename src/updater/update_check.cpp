/*
 * Runs an update or repair as a fixed sequence of steps on one UpdateRun, which carries the state
 * from step to step. A step that returns a result ends the run with it; an empty one lets the next
 * step begin.
 */
#include "update_check.h"

#include "update_run.h"

namespace tallemor {

std::string repair_text(const FileTally& tally) {
  // Nothing written means nothing was missing or different; 3 written of 120 gives "Repaired 3 of
  // 120 game files."
  if (tally.written == 0) return "All " + std::to_string(tally.in_archive) + " game files are intact.";
  return "Repaired " + std::to_string(tally.written) + " of " + std::to_string(tally.in_archive) + " game files.";
}

UpdateResult check_and_apply_update(const std::filesystem::path& base_dir, const UpdateProgress* progress,
                                    const UpdateSeams& seams, const UpdatePreferences& preferences) {
  return update_installation(base_dir, UpdateMode::Update, progress, seams, preferences);
}

UpdateResult update_installation(const std::filesystem::path& base_dir, UpdateMode mode,
                                 const UpdateProgress* progress, const UpdateSeams& seams,
                                 const UpdatePreferences& preferences, FileTally* tally) {
  UpdateRun run(base_dir, mode, progress, seams, preferences, tally);
  if (auto ended = run.read_settings()) return *ended;
  if (auto ended = run.ask_what_is_published()) return *ended;
  // Asked before the lock, so an installation found current here doesn't wait for another
  // launcher.
  if (run.current_at_a_glance()) return run.up_to_date();
  if (auto ended = run.wait_for_lock()) return *ended;
  if (auto ended = run.refuse_unwritable_folder()) return *ended;
  if (auto ended = run.gate_release()) return *ended;
  // Last look at the skip before leftovers are cleared and the archive is applied.
  if (run.skipped()) return UpdateRun::skipped_result();
  run.clear_leftovers();
  if (auto ended = run.apply_archive()) return *ended;
  return run.record_outcome();
}

}  // namespace tallemor
