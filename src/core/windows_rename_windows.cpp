#include "windows_rename.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace tallemor {

namespace {

// Not in every SDK's headers yet.
constexpr FILE_INFO_BY_HANDLE_CLASS FILE_RENAME_INFO_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD IGNORE_READONLY_ATTRIBUTE = 0x00000040;

struct HandleOwner {
  HANDLE handle;
  ~HandleOwner() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// Renames through the temporary file's own handle with POSIX semantics, which
// replaces a destination that a virus scanner or an indexer holds open with
// delete sharing. Returns 0 on success, else the system's error.
DWORD rename_by_handle(const std::filesystem::path& temporary, const std::filesystem::path& destination) {
  HandleOwner file{CreateFileW(temporary.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) return GetLastError();
  const std::wstring& name = destination.native();
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS | IGNORE_READONLY_ATTRIBUTE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  if (!SetFileInformationByHandle(file.handle, FILE_RENAME_INFO_EX_CLASS, info, static_cast<DWORD>(buffer.size()))) {
    return GetLastError();
  }
  return 0;
}

// Answers of a file system (FAT, exFAT, network shares) or a system that has
// no POSIX-style rename.
bool is_unsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD move_over(const std::filesystem::path& temporary, const std::filesystem::path& destination) {
  // A read-only destination is still ours to replace.
  const DWORD attributes = GetFileAttributesW(destination.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(destination.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return MoveFileExW(temporary.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0
                                                                                                         : GetLastError();
}

}  // namespace

unsigned long rename_over(const std::filesystem::path& temporary, const std::filesystem::path& destination) {
  DWORD error = rename_by_handle(temporary, destination);
  if (is_unsupported(error)) error = move_over(temporary, destination);
  return error;
}

}  // namespace tallemor
