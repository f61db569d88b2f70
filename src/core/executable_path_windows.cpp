/*
 * Asks Windows for the running program's path, with a name in the current folder as fallback.
 */
#include "base_dir.h"

#include <windows.h>

#include <vector>

namespace tallemor {

std::filesystem::path running_executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return std::filesystem::current_path() / L"tallemor_launcher.exe";
    }
    // A truncated path reports the full buffer size, so a smaller length is complete.
    if (length < buffer.size()) {
      return std::filesystem::path(std::wstring(buffer.data(), length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tallemor
