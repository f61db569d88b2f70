// REPAIR FILES: the whole installation checked against the published archive.

#include "launcher.h"
#include "message_boxes.h"
#include "repair_run.h"

namespace tallemor {

void Launcher::repair_files(QWidget* owner) {
  QWidget* box_owner = owner != nullptr ? owner : this;
  const RepairResult result = run_repair_with_progress(this, base_dir(), environment().icon_path(), download_limit());
  if (result.skipped) return;
  if (result.ok) {
    message_boxes().info(box_owner, REPAIR_FILES_TITLE, result.message);
  } else {
    message_boxes().warning(box_owner, REPAIR_FILES_TITLE, result.message);
  }
}

}  // namespace tallemor
