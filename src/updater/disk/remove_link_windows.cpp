#include "remove_folder.h"

#include <windows.h>

#include "long_path.h"
#include "system_error_text.h"

namespace tallemor {

namespace {

// A handle closed whatever happens.
struct Handle {
  HANDLE value;
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
};

}  // namespace

void remove_link_itself(const std::filesystem::path& link) {
  // Opened as the reparse point itself (not what it leads to) and deleted
  // through that handle: the C++ library would ask whether its target is a
  // folder first, and some file systems refuse to remove it by name then.
  const std::wstring name = long_path(link).wstring();
  Handle handle{CreateFileW(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (handle.value != INVALID_HANDLE_VALUE) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(handle.value, FileDispositionInfo, &disposition, sizeof(disposition))) return;
  }
  const DWORD first = GetLastError();
  // Where the handle can't delete it, by name: a folder link, then a file link.
  if (RemoveDirectoryW(name.c_str()) || DeleteFileW(name.c_str())) return;
  throw std::filesystem::filesystem_error("cannot remove the link", link,
                                          std::error_code(static_cast<int>(first), system_error_category()));
}

}  // namespace tallemor
