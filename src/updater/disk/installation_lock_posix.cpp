#include "installation_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallemor {

namespace {

// Opens the lock file, making it when it isn't there. One made by another
// user may not be ours to write; flock takes a read-only descriptor as well,
// so we still wait for their update rather than run beside it.
int open_lock_file(const std::filesystem::path& file) {
  constexpr int FLAGS = O_CLOEXEC | O_NOFOLLOW;
  // A few tries: the file may go between the two opens as its holder lets
  // go, but a folder we can't create it in never lets the first one succeed.
  constexpr int ATTEMPTS = 4;
  for (int attempt = 1;; ++attempt) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | FLAGS, 0644);
    if (fd >= 0) {
      // A umask such as 077 would keep every other user from opening it, and
      // their update would then run beside ours; a file not ours stays as it is.
      (void)::fchmod(fd, 0644);
      return fd;
    }
    const int refused = errno;
    if (refused == EACCES || refused == EPERM) {
      const int read_only = ::open(file.c_str(), O_RDONLY | FLAGS);
      if (read_only >= 0) return read_only;
      if (errno == ENOENT && attempt < ATTEMPTS) continue;
    }
    throw std::filesystem::filesystem_error("cannot create the update lock", file,
                                            std::error_code(refused, std::generic_category()));
  }
}

}  // namespace

std::optional<InstallationLock> InstallationLock::try_take(const std::filesystem::path& install_root) {
  const auto file = install_root / INSTALLATION_LOCK_FILE;
  for (;;) {
    const int fd = open_lock_file(file);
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
  // Another user's file in a folder we may not change stays instead: the next
  // holder locks that same file, which its name still leads to.
  ::unlink(file_.c_str());
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace tallemor
