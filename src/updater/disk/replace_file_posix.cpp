#include "replace_file.h"

#include "write_back_posix.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tallemor {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

NewOutputFile::NewOutputFile(const std::filesystem::path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd_ < 0) fail("cannot create file", path_, errno);
}

NewOutputFile::~NewOutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void NewOutputFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("cannot write file", path_, errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void NewOutputFile::close() {
  int fd = fd_;
  fd_ = -1;
  start_writing_back(fd);
  if (::close(fd) != 0 && errno != EINTR) fail("cannot close file", path_, errno);
}

void replace_file_atomically(const std::filesystem::path& temporary, const std::filesystem::path& destination) {
  if (std::rename(temporary.c_str(), destination.c_str()) != 0) {
    int error = errno;
    throw std::filesystem::filesystem_error("cannot replace file", temporary, destination,
                                            std::error_code(error, std::generic_category()));
  }
}

bool is_access_denied(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

}  // namespace tallemor
