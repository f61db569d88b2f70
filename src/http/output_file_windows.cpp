#include "output_file.h"

#include <cerrno>
#include <stdio.h>
#include <system_error>

namespace tallemor::http::detail {

// The wide-character open keeps non-ASCII paths intact.
FilePtr open_for_writing(const std::filesystem::path& path) {
  std::FILE* raw = nullptr;
  const errno_t error = _wfopen_s(&raw, path.c_str(), L"wb");
  FilePtr file(raw);
  if (error != 0 || !file) {
    throw std::filesystem::filesystem_error("Could not open file for writing", path,
                                            std::error_code(error ? error : EIO, std::generic_category()));
  }
  return file;
}

}  // namespace tallemor::http::detail
