#include "flush_to_disk.h"
#include "write_back_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace tallemor {

void flush_to_disk(const std::filesystem::path& root, const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return;
  // One call writes back the whole file system holding the root: the files'
  // data, their names and the renames that put them in place.
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    throw std::filesystem::filesystem_error("cannot open the installation to flush it", root,
                                            std::error_code(errno, std::generic_category()));
  }
  const int result = ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0) {
    throw std::filesystem::filesystem_error("cannot flush the updated files to disk", root,
                                            std::error_code(error, std::generic_category()));
  }
}

void start_writing_back(int fd) noexcept {
  // Only a hint: a failure here shows again at the flush, which reports it.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace tallemor
