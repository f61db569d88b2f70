#pragma once
// Starting a detached process with an environment of the caller's making.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tallemor {

// spawn_detached with `environment` ("NAME=value" entries) instead of the
// launcher's own when given.
void spawn_detached_with_environment(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& working_dir,
                                     const std::optional<std::vector<std::string>>& environment);

}  // namespace tallemor
