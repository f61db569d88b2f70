#include "atomic_file.h"

#include "errors.h"
#include "long_path.h"
#include "system_error_text.h"
#include "text.h"
#include "windows_rename.h"

#include <windows.h>

#include <random>
#include <string>
#include <system_error>

namespace tallemor {

namespace {

[[noreturn]] void fail(const std::filesystem::path& target, const char* step, DWORD error_code) {
  throw Error("Could not write " + path_to_utf8(shown_path(target)) + " (" + step +
              "): " + system_error_category().message(static_cast<int>(error_code)));
}

// The temporary file of one write: closed and deleted unless it was moved
// over the target.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::wstring name = L"." + target.filename().wstring() + L".tmp-" + std::to_wstring(random());
      std::filesystem::path candidate = target.parent_path() / name;
      handle_ = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle_ != INVALID_HANDLE_VALUE) {
        path_ = candidate;
        return;
      }
      if (DWORD error_code = GetLastError(); error_code != ERROR_FILE_EXISTS) {
        fail(target, "creating a temporary file", error_code);
      }
    }
    fail(target, "creating a temporary file", ERROR_FILE_EXISTS);
  }
  ~TemporaryFile() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
    if (!path_.empty()) {
      DeleteFileW(path_.c_str());
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  HANDLE handle() const noexcept { return handle_; }
  const std::filesystem::path& path() const noexcept { return path_; }

  // Closes the handle; returns the error of a failed close, else 0.
  DWORD close() noexcept {
    BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed ? 0 : GetLastError();
  }
  // The file now lives under the target's name; nothing left to delete.
  void release() noexcept { path_.clear(); }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::filesystem::path path_;
};

void write_all(const std::filesystem::path& target, HANDLE handle, std::string_view content) {
  while (!content.empty()) {
    DWORD chunk = content.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!WriteFile(handle, content.data(), chunk, &written, nullptr)) {
      fail(target, "writing", GetLastError());
    }
    content.remove_prefix(written);
  }
}

}  // namespace

void write_file_atomically(const std::filesystem::path& shown_target, std::string_view content) {
  // Errors name the file as the player knows it; the system gets the long form.
  const std::filesystem::path target = long_path(shown_target);
  TemporaryFile temporary(target);
  write_all(target, temporary.handle(), content);
  if (!FlushFileBuffers(temporary.handle())) {
    fail(target, "flushing to disk", GetLastError());
  }
  if (DWORD error_code = temporary.close(); error_code != 0) {
    fail(target, "closing", error_code);
  }
  // A scanner or an indexer that holds the old file usually lets go within a
  // second; the player is waiting for the game, so not much longer.
  constexpr DWORD PAUSES_MS[] = {100, 200, 400, 800};
  DWORD error_code = rename_over(temporary.path(), target);
  for (DWORD pause : PAUSES_MS) {
    if (error_code != ERROR_ACCESS_DENIED && error_code != ERROR_SHARING_VIOLATION) break;
    Sleep(pause);
    error_code = rename_over(temporary.path(), target);
  }
  if (error_code != 0) fail(target, "replacing the old file", error_code);
  temporary.release();
}

}  // namespace tallemor
