/*
 * Opens files through fopen and turns a null result into an exception with errno's code, or EIO
 * when errno stayed 0.
 */
#include "output_file.h"

#include <cerrno>
#include <system_error>

namespace tallemor::http::detail {

namespace {

FilePtr open_file(const std::filesystem::path& path, const char* mode) {
  errno = 0;
  FilePtr file(std::fopen(path.c_str(), mode));
  if (!file) {
    throw std::filesystem::filesystem_error("Could not open file for writing", path,
                                            std::error_code(errno ? errno : EIO, std::generic_category()));
  }
  return file;
}

}  // namespace

FilePtr open_for_writing(const std::filesystem::path& path) { return open_file(path, "wb"); }

// Mode "ab" keeps existing content and puts each write at the file's current end.
FilePtr open_for_appending(const std::filesystem::path& path) { return open_file(path, "ab"); }

}  // namespace tallemor::http::detail
