/*
 * Opens files through _wfopen_s, which returns its error code directly, so errno is not consulted.
 */
#include "output_file.h"

#include <cerrno>
#include <stdio.h>
#include <system_error>

namespace tallemor::http::detail {

namespace {

// The wide-character open keeps non-ASCII paths intact.
FilePtr open_file(const std::filesystem::path& path, const wchar_t* mode) {
  std::FILE* raw = nullptr;
  const errno_t error = _wfopen_s(&raw, path.c_str(), mode);
  // Ownership is taken before the check, so no path out of here leaks the handle; when raw is
  // null, unique_ptr doesn't call its deleter.
  FilePtr file(raw);
  if (error != 0 || !file) {
    throw std::filesystem::filesystem_error("Could not open file for writing", path,
                                            std::error_code(error ? error : EIO, std::generic_category()));
  }
  return file;
}

}  // namespace

FilePtr open_for_writing(const std::filesystem::path& path) { return open_file(path, L"wb"); }

FilePtr open_for_appending(const std::filesystem::path& path) { return open_file(path, L"ab"); }

}  // namespace tallemor::http::detail
