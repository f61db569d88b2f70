#include "defaults.h"
#include "environment.h"
#include "properties.h"
#include "text.h"

namespace tallemor {

std::optional<std::filesystem::path> user_properties_path() {
  std::filesystem::path config_home;
  // The base directory specification: an unset, empty or relative value means the default.
  if (auto named = environment_variable("XDG_CONFIG_HOME"); named && !named->empty() && named->front() == '/') {
    config_home = path_from_utf8(*named);
  } else {
    config_home = home_directory() / ".config";
  }
  return config_home / "tallemor-launcher" / UPDATER_CONFIG_FILE;
}

}  // namespace tallemor
