#include "replace_file.h"

#include "system_error_text.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace tallemor {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, DWORD error) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(static_cast<int>(error), system_error_category()));
}

}  // namespace

NewOutputFile::NewOutputFile(const std::filesystem::path& path) : path_(path) {
  // A share mode of 0 keeps others from opening the file until it is closed, and CREATE_NEW fails
  // if the path exists.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail("cannot create file", path_, GetLastError());
  handle_ = handle;
}

NewOutputFile::~NewOutputFile() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

void NewOutputFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    // WriteFile counts in 32 bits, so a larger size must be split: 2.5 GiB is offered as 1, 1 and
    // 0.5 GiB.
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), data, chunk, &written, nullptr)) {
      fail("cannot write file", path_, GetLastError());
    }
    data += written;
    size -= written;
  }
}

void NewOutputFile::close() {
  HANDLE handle = static_cast<HANDLE>(handle_);
  // Cleared first, so the destructor doesn't close the handle again when the close below fails and
  // throws.
  handle_ = nullptr;
  if (!CloseHandle(handle)) fail("cannot close file", path_, GetLastError());
}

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
  return MoveFileExW(temporary.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : GetLastError();
}

}  // namespace

void replace_file_atomically(const std::filesystem::path& temporary, const std::filesystem::path& destination) {
  DWORD error = rename_by_handle(temporary, destination);
  if (is_unsupported(error)) error = move_over(temporary, destination);
  if (error != 0) {
    throw std::filesystem::filesystem_error("cannot replace file", temporary, destination,
                                            std::error_code(static_cast<int>(error), system_error_category()));
  }
}

bool is_access_denied(const std::error_code& error) {
  // A running program keeps its files open without sharing them (sharing
  // violation) or mapped as code (access denied).
  if (error.category() == system_error_category() || error.category() == std::system_category()) {
    return error.value() == ERROR_ACCESS_DENIED || error.value() == ERROR_SHARING_VIOLATION;
  }
  // Numbers of other categories aren't Windows codes, so these are compared by meaning.
  return error == std::errc::permission_denied;
}

}  // namespace tallemor
