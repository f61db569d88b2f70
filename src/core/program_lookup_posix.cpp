/*
 * Resolves a command to an executable file: one with a slash is checked as it stands, any other is
 * tried in the absolute PATH folders in order.
 */
#include "program_lookup.h"

#include "text.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace tallemor {

namespace {

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code ec;
  // The error code keeps a missing or unreachable path from throwing; it just counts as false.
  // Directories can pass X_OK too, hence the regular-file test.
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& command) {
  if (command.empty()) return std::nullopt;
  if (command.find('/') != std::string::npos) {
    auto path = path_from_utf8(command);
    if (is_executable_file(path)) return path;
    return std::nullopt;
  }
  const char* search = std::getenv("PATH");
  std::string_view folders = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The last entry sets end to the size, so start becomes size + 1 and the loop stops.
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string_view::npos) end = folders.size();
    std::string_view folder = folders.substr(start, end - start);
    // Empty and relative entries mean the current folder, or one below it:
    // never a place to take a runner from.
    if (!folder.empty() && folder.front() == '/') {
      auto candidate = path_from_utf8(folder) / path_from_utf8(command);
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace tallemor
