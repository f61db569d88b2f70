#include "installation_lock.h"

#include "system_error_text.h"

#include <windows.h>

namespace tallemor {

std::optional<InstallationLock> InstallationLock::try_take(const std::filesystem::path& install_root) {
  const auto file = install_root / INSTALLATION_LOCK_FILE;
  // Opened without sharing: a second opener is refused until the holder
  // closes it, and the file goes with the last handle.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Held by another launcher (or being removed by it).
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return std::nullopt;
    if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return std::nullopt;
    throw std::filesystem::filesystem_error("cannot create the update lock", file,
                                            std::error_code(static_cast<int>(error), system_error_category()));
  }
  return InstallationLock(file, reinterpret_cast<std::intptr_t>(handle));
}

void InstallationLock::release() noexcept {
  if (handle_ == -1) return;
  // The file goes with the handle (it was opened to be deleted on closing).
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace tallemor
