#pragma once
// A repair of the installation run as the update runs at PLAY: on a worker
// thread, under the update's progress window, whose Skip stops it.

#include <cstdint>
#include <filesystem>

#include "repair.h"

class QWidget;

namespace tallemor {

// The button beside the tools of both windows, and its result boxes' title.
inline constexpr const char* REPAIR_FILES_LABEL = "REPAIR FILES";
inline constexpr const char* REPAIR_FILES_TIP = "Check every game file and restore any missing or damaged";
inline constexpr const char* REPAIR_FILES_TITLE = "Repair Files";

// The progress window is kept above `owner`, or stands alone without one.
// `download_limit` is in kilobytes per second (0: none). A failure the repair
// doesn't report itself is logged to `base_dir`'s error log and told as one.
RepairResult run_repair_with_progress(QWidget* owner, const std::filesystem::path& base_dir,
                                      const std::filesystem::path& icon, std::uint32_t download_limit);

}  // namespace tallemor
