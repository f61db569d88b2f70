#include "defaults.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace tallemor {

std::filesystem::path home_directory() {
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home);
  }
  // Without HOME (a service or a stripped environment) the account database
  // still knows the home; the current folder could be anywhere.
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::filesystem::current_path();
}

}  // namespace tallemor
