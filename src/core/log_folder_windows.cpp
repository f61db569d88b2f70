/*
 * Puts the folder under LOCALAPPDATA; an unset or empty variable gives an empty path.
 */
#include "error_log.h"

#include <cstdlib>

namespace tallemor {

std::filesystem::path fallback_log_folder() {
  if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local != nullptr && *local != L'\0') {
    return std::filesystem::path(local) / L"Tallemor Launcher";
  }
  return {};
}

}  // namespace tallemor
