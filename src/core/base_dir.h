#pragma once

#include <filesystem>

namespace tallemor {

// Absolute folder, links resolved, of the running launcher executable.
// Computed on first use and fixed for the rest of the run.
const std::filesystem::path& BASE_DIR();

// Absolute path of the running executable, links resolved (one file per platform).
std::filesystem::path running_executable_path();

}  // namespace tallemor
