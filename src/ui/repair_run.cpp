/*
 * Runs a repair under a progress window and turns every outcome into a RepairResult, so callers
 * handle one kind of answer. The window is created before the call and outlives it, since the
 * repair reports through a pointer to the window's progress.
 */
#include "repair_run.h"

#include "blocking_call.h"
#include "defaults.h"
#include "download_limit.h"
#include "error_log.h"
#include "update_progress_window.h"

namespace tallemor {

RepairResult run_repair_with_progress(QWidget* owner, const std::filesystem::path& base_dir,
                                      const std::filesystem::path& icon, std::uint32_t download_limit) {
  UpdateProgressWindow progress_window(owner, icon, ProgressPurpose::Repair);
  progress_window.show_download_limit(download_limit);
  try {
    const UpdatePreferences preferences{download_limit_bytes(download_limit)};
    return run_blocking_call(
        [&] { return repair_installation(base_dir, &progress_window.progress(), {}, preferences); });
  } catch (...) {
    // An exception ends here: the details go to the log, and the player gets a short text naming
    // that log.
    _append_error_log_to(base_dir / LAUNCHER_ERROR_LOG, current_failure_report());
    return {false, "The repair failed; the details are in " + std::string(LAUNCHER_ERROR_LOG) + ".", false, {}};
  }
}

}  // namespace tallemor
