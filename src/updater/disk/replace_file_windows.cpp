#include "replace_file.h"

#include "system_error_text.h"
#include "windows_rename.h"

#include <windows.h>

namespace tallemor {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, DWORD error) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(static_cast<int>(error), system_error_category()));
}

}  // namespace

NewOutputFile::NewOutputFile(const std::filesystem::path& path) : path_(path) {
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
  handle_ = nullptr;
  if (!CloseHandle(handle)) fail("cannot close file", path_, GetLastError());
}

void replace_file_atomically(const std::filesystem::path& temporary, const std::filesystem::path& destination) {
  if (const DWORD error = rename_over(temporary, destination); error != 0) {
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
  return error == std::errc::permission_denied;
}

}  // namespace tallemor
