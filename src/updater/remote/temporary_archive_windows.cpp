#include "temporary_archive.h"

#include "system_error_text.h"

#include <random>
#include <string>
#include <windows.h>

#include "launcher_files.h"

namespace tallemor {

TemporaryArchive::TemporaryArchive() { create(std::filesystem::temp_directory_path(), TEMPORARY_ARCHIVE_SUFFIX); }

TemporaryArchive::TemporaryArchive(const std::filesystem::path& installation_root) {
  create(installation_root, std::string(TEMPORARY_ARCHIVE_SUFFIX) + UPDATE_TEMP_SUFFIX);
}

void TemporaryArchive::create(const std::filesystem::path& folder, const std::string& suffix) {
  const std::wstring wide_suffix = std::filesystem::path(suffix).wstring();
  std::random_device random;
  for (;;) {
    wchar_t middle[17];
    swprintf(middle, 17, L"%08X%08X", random(), random());
    auto candidate = folder / (std::wstring(L"tallemor_update_") + middle + wide_suffix);
    // CREATE_NEW fails on an existing name, so nobody else's file is reused.
    // The handle asks for no access, so it stands in the way of no reader or
    // writer, but as it doesn't share deletion, no one else can delete the
    // file while it is open; a process killed loses it.
    HANDLE handle = CreateFileW(candidate.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      hold_ = handle;
      path_ = candidate;
      return;
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS) {
      throw std::filesystem::filesystem_error("cannot create the temporary update archive", candidate,
                                              std::error_code(static_cast<int>(error), system_error_category()));
    }
  }
}

TemporaryArchive::~TemporaryArchive() {
  CloseHandle(static_cast<HANDLE>(hold_));
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void remove_abandoned_temporary_archives() {
  std::error_code error;
  const auto folder = std::filesystem::temp_directory_path(error);
  if (error) return;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder / L"tallemor_update_*.zip").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    // Fails with a sharing violation for an archive a running update holds.
    DeleteFileW((folder / found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace tallemor
