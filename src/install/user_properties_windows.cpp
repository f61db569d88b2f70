/*
 * Adds no per-user candidate, so _updater_config_path tries only two places.
 */
#include "properties.h"

namespace tallemor {

std::optional<std::filesystem::path> user_properties_path() { return std::nullopt; }

}  // namespace tallemor
