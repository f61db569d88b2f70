#include "installation_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallemor {

std::optional<InstallationLock> InstallationLock::try_take(const std::filesystem::path& install_root) {
  const auto file = install_root / INSTALLATION_LOCK_FILE;
  for (;;) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      throw std::filesystem::filesystem_error("cannot create the update lock", file,
                                              std::error_code(errno, std::generic_category()));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK || error == EINTR) return std::nullopt;
      throw std::filesystem::filesystem_error("cannot lock the installation", file,
                                              std::error_code(error, std::generic_category()));
    }
    // The holder before us removes the file before releasing it; a lock on a
    // removed file guards nothing, so take the lock again on the file now there.
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd, &locked) == 0 && ::lstat(file.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
        locked.st_ino == named.st_ino) {
      return InstallationLock(file, fd);
    }
    ::close(fd);
  }
}

void InstallationLock::release() noexcept {
  if (handle_ == -1) return;
  // Removed while still locked, so no one locks the file on its way out.
  ::unlink(file_.c_str());
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace tallemor
