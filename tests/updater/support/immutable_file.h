#pragma once
// Marks a file immutable (what `chattr +i` does) so that even root can't
// replace it: the closest a Linux test gets to a file a running program holds.

#include <filesystem>
#include <string>

#ifdef __linux__
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tallemor::testing {

class ImmutableFile {
 public:
  // Check ok() afterwards; reason() says why the flag could not be set.
  explicit ImmutableFile(const std::filesystem::path& path) : path_(path) { ok_ = set(true); }
  ~ImmutableFile() {
    if (ok_) set(false);
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;

  bool ok() const { return ok_; }
  const std::string& reason() const { return reason_; }

 private:
  bool set(bool immutable) {
#ifdef __linux__
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("open");
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    int error = errno;
    ::close(fd);
    errno = error;
    return done || fail("setting the immutable flag");
#else
    (void)immutable;
    reason_ = "immutable files need Linux";
    return false;
#endif
  }
  bool fail([[maybe_unused]] const char* what) {
#ifdef __linux__
    reason_ = std::string(what) + " failed on this file system or for this user: " + std::strerror(errno);
#endif
    return false;
  }

  std::filesystem::path path_;
  bool ok_ = false;
  std::string reason_;
};

}  // namespace tallemor::testing
