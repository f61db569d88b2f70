/*
 * Creates the archive's temporary file by trying random names until one is new, then keeps just
 * its path for the destructor to remove.
 */
#include "temporary_archive.h"

#include <random>
#include <string>
#include <windows.h>

namespace tallemor {

TemporaryArchive::TemporaryArchive() {
  auto folder = std::filesystem::temp_directory_path();
  std::random_device random;
  for (;;) {
    // Two 32-bit values as 8 hex digits each, plus the terminating null, make 17.
    wchar_t middle[17];
    swprintf(middle, 17, L"%08X%08X", random(), random());
    auto candidate = folder / (std::wstring(L"tallemor_update_") + middle + L".zip");
    // CREATE_NEW fails on an existing name, so nobody else's file is reused.
    HANDLE handle = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
      path_ = candidate;
      return;
    }
    DWORD error = GetLastError();
    // Only a name already taken is worth another try; any other error, such as a missing folder,
    // could recur for every name and loop forever.
    if (error != ERROR_FILE_EXISTS) {
      throw std::filesystem::filesystem_error("cannot create the temporary update archive", candidate,
                                              std::error_code(static_cast<int>(error), std::system_category()));
    }
  }
}

TemporaryArchive::~TemporaryArchive() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace tallemor
