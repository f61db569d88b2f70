/*
 * Reads with the system's own open and read calls, looping because one read may return less than
 * asked. Descriptor closes the file on every way out, exceptions included.
 */
#include "unbuffered_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void fail(int error) { throw std::system_error(error, std::generic_category()); }

}  // namespace

std::size_t read_unbuffered(const std::filesystem::path& file, std::span<unsigned char> into) {
  const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (descriptor.get() < 0) fail(errno);
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got = ::read(descriptor.get(), into.data() + done, into.size() - done);
    // A signal interrupted the call before it read anything, so the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}
