/*
 * Picks a per-user state folder from the environment, XDG_STATE_HOME before HOME; a relative value
 * is skipped, and an empty path means neither was usable.
 */
#include "error_log.h"

#include <cstdlib>

namespace tallemor {

std::filesystem::path fallback_log_folder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::filesystem::path(state) / "tallemor-launcher";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return std::filesystem::path(home) / ".local" / "state" / "tallemor-launcher";
  }
  return {};
}

}  // namespace tallemor
