#pragma once
// Helpers for the settings tests: reading entries back out of an error log.

#include "temp_dir.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace tallemor::testing {

// The first line of every report in the log. A report is its "type: message"
// line followed by an indented stack trace under a "Stack trace" heading.
inline std::vector<std::string> error_log_entries(const std::filesystem::path& log) {
  std::vector<std::string> entries;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.front() != ' ' && line.rfind("Stack trace", 0) != 0) {
      entries.push_back(line);
    }
  }
  return entries;
}

}  // namespace tallemor::testing
