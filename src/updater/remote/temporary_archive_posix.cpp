/*
 * Creates, holds and removes the temporary archive with POSIX calls. An exclusive flock on the
 * open descriptor marks an archive as in use. The clean-up tries for the same lock without waiting
 * and deletes only the files where it gets it, so the descriptor must stay open as long as the
 * archive is needed.
 */
#include "temporary_archive.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher_files.h"

namespace tallemor {

namespace {

bool is_temporary_archive_name(const std::string& name) {
  const std::string prefix = TEMPORARY_ARCHIVE_PREFIX;
  const std::string suffix = TEMPORARY_ARCHIVE_SUFFIX;
  // The strict comparison asks for at least one character between prefix and suffix. An archive in
  // the installation's root ends in UPDATE_TEMP_SUFFIX instead.
  return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

TemporaryArchive::TemporaryArchive() { create(std::filesystem::temp_directory_path(), TEMPORARY_ARCHIVE_SUFFIX); }

TemporaryArchive::TemporaryArchive(const std::filesystem::path& installation_root) {
  create(installation_root, std::string(TEMPORARY_ARCHIVE_SUFFIX) + UPDATE_TEMP_SUFFIX);
}

void TemporaryArchive::create(const std::filesystem::path& folder, const std::string& suffix) {
  std::string name = (folder / (std::string(TEMPORARY_ARCHIVE_PREFIX) + "XXXXXX" + suffix)).string();
  // Fills in the six X's inside name itself and creates that file exclusively; the length tells it
  // how much of the end to leave alone.
  int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    throw std::filesystem::filesystem_error("cannot create the temporary update archive", name,
                                            std::error_code(errno, std::generic_category()));
  }
  // The lock lasts as long as this descriptor; a process killed loses it.
  if (::flock(fd, LOCK_EX) != 0) {
    // Saved first, because close and unlink may overwrite errno. The clean-up is done by hand
    // here, as the destructor doesn't run when a constructor throws.
    const int error = errno;
    ::close(fd);
    ::unlink(name.c_str());
    throw std::filesystem::filesystem_error("cannot hold the temporary update archive", name,
                                            std::error_code(error, std::generic_category()));
  }
  hold_ = fd;
  path_ = name;
}

TemporaryArchive::~TemporaryArchive() {
  std::error_code ignored;
  // Removed before the descriptor is closed, so the lock lasts until the name is gone.
  std::filesystem::remove(path_, ignored);
  ::close(hold_);
}

void remove_abandoned_temporary_archives() {
  std::error_code error;
  const auto folder = std::filesystem::temp_directory_path(error);
  if (error) return;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  for (auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
    if (error) return;
    const auto path = entries->path();
    if (!is_temporary_archive_name(path.filename().string())) continue;
    // O_NOFOLLOW refuses a symbolic link under a matching name, and O_NONBLOCK keeps a FIFO from
    // blocking the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info {};
    // Only our own regular files, and only those no running update holds.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
}

}  // namespace tallemor
