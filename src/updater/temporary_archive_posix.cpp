/*
 * Creates the archive's temporary file under a unique name and keeps only its path, which the
 * destructor uses to remove it.
 */
#include "temporary_archive.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace tallemor {

TemporaryArchive::TemporaryArchive() {
  std::string name =
      (std::filesystem::temp_directory_path() / (std::string(TEMPORARY_ARCHIVE_PREFIX) + "XXXXXX" + TEMPORARY_ARCHIVE_SUFFIX))
          .string();
  // mkstemps fills in the X's within `name` itself; the suffix length, 4 for ".zip", tells it
  // where they end.
  int fd = mkstemps(name.data(), static_cast<int>(std::strlen(TEMPORARY_ARCHIVE_SUFFIX)));
  if (fd < 0) {
    throw std::filesystem::filesystem_error("cannot create the temporary update archive", name,
                                            std::error_code(errno, std::generic_category()));
  }
  ::close(fd);
  path_ = name;
}

TemporaryArchive::~TemporaryArchive() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace tallemor
