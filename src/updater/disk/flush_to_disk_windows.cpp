#include "flush_to_disk.h"

#include "system_error_text.h"

#include <windows.h>

namespace tallemor {

namespace {

struct HandleOwner {
  HANDLE handle;
  ~HandleOwner() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

}  // namespace

void flush_to_disk(const std::filesystem::path&, const std::vector<std::filesystem::path>& files) {
  // Windows offers no flush of a whole volume without administrator rights,
  // so each written file is flushed in one pass at the end. A file someone
  // else holds so that it can't be opened again is passed over.
  for (const auto& file : files) {
    HandleOwner owner{CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (owner.handle == INVALID_HANDLE_VALUE) continue;
    if (!FlushFileBuffers(owner.handle)) {
      throw std::filesystem::filesystem_error(
          "cannot flush the updated files to disk", file,
          std::error_code(static_cast<int>(GetLastError()), system_error_category()));
    }
  }
}

}  // namespace tallemor
