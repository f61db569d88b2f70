#pragma once
// The installation's choice of runner for a Windows client on other systems.

#include <filesystem>

#include "client_command.h"

namespace tallemor {

// From the properties file: `wineCommand` (a program path or a name looked up
// on PATH) and `winePrefix`, both expanded like the other paths. Empty fields
// where the keys are absent or empty.
ClientRunner _client_runner(const std::filesystem::path& base_dir);

}  // namespace tallemor
