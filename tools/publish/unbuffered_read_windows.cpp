/*
 * Reads through ReadFile into the caller's memory until the file ends or the memory is full.
 * FileHandle closes the file on every way out, exceptions included.
 */
#include "unbuffered_read.h"

#include <windows.h>

#include <algorithm>
#include <system_error>

#include "system_error_text.h"

namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

[[noreturn]] void fail() {
  // The error code is read while the exception is built, before unwinding runs CloseHandle, which
  // could replace it.
  throw std::system_error(static_cast<int>(GetLastError()), tallemor::system_error_category());
}

}  // namespace

std::size_t read_unbuffered(const std::filesystem::path& file, std::span<unsigned char> into) {
  const FileHandle handle(
      CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) fail();
  std::size_t done = 0;
  while (done < into.size()) {
    // ReadFile takes a 32-bit count, so a span of 5 GiB needs at least two calls: at most
    // 4294967295 bytes, then the rest.
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(into.size() - done, MAXDWORD));
    DWORD got = 0;
    if (!ReadFile(handle.get(), into.data() + done, wanted, &got, nullptr)) fail();
    // Success with no bytes means the end of the file.
    if (got == 0) break;
    done += got;
  }
  return done;
}
