/*
 * Takes the home from a non-empty USERPROFILE, otherwise from the current folder.
 */
#include "defaults.h"

#include <cstdlib>

namespace tallemor {

std::filesystem::path home_directory() {
  if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) {
    return std::filesystem::path(profile);
  }
  return std::filesystem::current_path();
}

}  // namespace tallemor
