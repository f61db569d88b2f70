#include "atomic_file.h"

#include "errors.h"
#include "text.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tallemor {

namespace {

[[noreturn]] void fail(const std::filesystem::path& target, const char* step, int error_number) {
  throw Error("Could not write " + path_to_utf8(target) + " (" + step + "): " + std::strerror(error_number));
}

// The temporary file of one write: closed and deleted unless it was renamed
// over the target.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target) {
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp-XXXXXX";
    std::string pattern = (target.parent_path() / name).string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
      fail(target, "creating a temporary file", errno);
    }
    path_ = pattern;
  }
  ~TemporaryFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    if (!path_.empty()) {
      ::unlink(path_.c_str());
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const noexcept { return fd_; }
  const std::string& path() const noexcept { return path_; }

  // Closes the descriptor; returns errno of a failed close, else 0.
  int close() noexcept {
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }
  // The file now lives under the target's name; nothing left to delete.
  void release() noexcept { path_.clear(); }

 private:
  int fd_ = -1;
  std::string path_;
};

void write_all(const std::filesystem::path& target, int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(target, "writing", errno);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Makes the rename itself durable; a folder that can't be synced still holds
// the new file, so a failure here is not reported.
void sync_folder(const std::filesystem::path& folder) noexcept {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view content) {
  TemporaryFile temporary(target);
  write_all(target, temporary.fd(), content);
  if (::fsync(temporary.fd()) != 0) {
    fail(target, "flushing to disk", errno);
  }
  if (int error_number = temporary.close(); error_number != 0) {
    fail(target, "closing", error_number);
  }
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
    fail(target, "replacing the old file", errno);
  }
  temporary.release();
  sync_folder(target.parent_path());
}

}  // namespace tallemor
