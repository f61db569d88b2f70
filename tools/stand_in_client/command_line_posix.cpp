/*
 * Passes arguments and environment values on as the bytes the system holds, without converting
 * their encoding.
 */
#include "command_line.h"

#include <cstdlib>

std::vector<std::string> command_line_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}
