#include "output_file.h"

#include <cerrno>
#include <system_error>

namespace tallemor::http::detail {

FilePtr open_for_writing(const std::filesystem::path& path) {
  errno = 0;
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    throw std::filesystem::filesystem_error("Could not open file for writing", path,
                                            std::error_code(errno ? errno : EIO, std::generic_category()));
  }
  return file;
}

}  // namespace tallemor::http::detail
