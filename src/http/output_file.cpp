/*
 * Writes and closes stdio files so that a failure at either step becomes an exception carrying the
 * path, with errno cleared beforehand so that a stale code isn't reported.
 */
#include "output_file.h"

#include <cerrno>
#include <system_error>

namespace tallemor::http::detail {

namespace {

[[noreturn]] void throw_file_error(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(error ? error : EIO, std::generic_category()));
}

}  // namespace

void write_all(std::FILE* file, std::string_view bytes, const std::filesystem::path& path) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    throw_file_error("Could not write file", path, errno);
  }
}

void close_checked(FilePtr file, const std::filesystem::path& path) {
  errno = 0;
  // release() gives up ownership before fclose runs, so FileCloser can't close the handle a second
  // time when this throws.
  if (std::fclose(file.release()) != 0) {
    throw_file_error("Could not write file", path, errno);
  }
}

}  // namespace tallemor::http::detail
