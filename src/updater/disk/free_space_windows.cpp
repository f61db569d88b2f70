/*
 * Asks Windows for the path's volume and, when that fails, falls back to the root part of the
 * path.
 */
#include "free_space.h"

#include <windows.h>

#include <string>

#include "text.h"

namespace tallemor {

std::string volume_name(const std::filesystem::path& path) {
  std::wstring volume(MAX_PATH + 1, L'\0');
  if (!GetVolumePathNameW(path.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
    return path_to_utf8(path.root_path());
  }
  // Cuts the null padding after the name, which would otherwise stay in the string.
  volume.resize(wcslen(volume.c_str()));
  // "\\?\C:\" is "C:\" to a player.
  if (volume.starts_with(L"\\\\?\\")) volume.erase(0, 4);
  return path_to_utf8(std::filesystem::path(volume));
}

}  // namespace tallemor
