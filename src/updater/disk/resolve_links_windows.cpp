#include "resolve_links.h"

#include "system_error_text.h"

#include <windows.h>

#include <string>
#include <vector>

namespace tallemor {

namespace {

// Owns a handle opened only to ask where it leads.
class QueryHandle {
 public:
  explicit QueryHandle(const std::filesystem::path& path)
      // No access asked for: even a file another program holds without
      // sharing opens this way. Backup semantics open folders too.
      : handle_(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
  ~QueryHandle() {
    if (ok()) CloseHandle(handle_);
  }
  QueryHandle(const QueryHandle&) = delete;
  QueryHandle& operator=(const QueryHandle&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The final path of an open file or folder, in the usual drive or network form.
std::filesystem::path final_path(const QueryHandle& handle, const std::filesystem::path& opened) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      throw std::filesystem::filesystem_error("cannot tell where the path leads", opened,
                                              std::error_code(static_cast<int>(GetLastError()), system_error_category()));
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length + 1);
  }
  if (buffer.starts_with(LR"(\\?\UNC\)")) return LR"(\\)" + buffer.substr(8);
  if (buffer.starts_with(LR"(\\?\)")) return buffer.substr(4);
  return buffer;
}

}  // namespace

std::filesystem::path resolve_links(const std::filesystem::path& path) {
  // Windows takes ".." out of a path by its text before it looks at the disk,
  // so doing the same here resolves as the system does.
  std::filesystem::path existing = path.lexically_normal();
  std::vector<std::filesystem::path> missing;
  while (true) {
    QueryHandle handle(existing);
    if (handle.ok()) {
      std::filesystem::path resolved = final_path(handle, existing);
      for (auto part = missing.rbegin(); part != missing.rend(); ++part) resolved /= *part;
      return resolved;
    }
    if (!existing.has_relative_path() || !existing.has_filename()) return path.lexically_normal();
    missing.push_back(existing.filename());
    existing = existing.parent_path();
  }
}

bool is_link_or_reparse_point(const std::filesystem::path& entry, const std::filesystem::file_status&) {
  // The status doesn't tell a junction or a folder Wine maps elsewhere.
  return is_link_or_reparse_point(entry);
}

bool is_link_or_reparse_point(const std::filesystem::path& entry) {
  const DWORD attributes = GetFileAttributesW(entry.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  // A folder that leads elsewhere without saying so (Wine shows the system's
  // own symbolic links as plain folders) still leads elsewhere.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  std::error_code ignored;
  const auto normal = std::filesystem::absolute(entry, ignored).lexically_normal();
  try {
    return resolve_links(normal).parent_path() != resolve_links(normal.parent_path());
  } catch (const std::filesystem::filesystem_error&) {
    return true;
  }
}

}  // namespace tallemor
