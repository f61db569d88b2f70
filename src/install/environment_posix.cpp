/*
 * Looks up one variable with getenv and copies its text out, as the returned pointer belongs to
 * the environment.
 */
#include "environment.h"

#include <cstdlib>

namespace tallemor {

std::optional<std::string> environment_variable(const std::string& name) {
  if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  if (const char* value = std::getenv(name.c_str())) {
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace tallemor
