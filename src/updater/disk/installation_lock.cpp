/*
 * Passes the lock between objects so that one of them at a time owns the handle.
 */
#include "installation_lock.h"

namespace tallemor {

InstallationLock::~InstallationLock() { release(); }

InstallationLock::InstallationLock(InstallationLock&& other) noexcept
    : file_(std::move(other.file_)), handle_(other.handle_) {
  // With -1 here, the moved-from object's release() does nothing.
  other.handle_ = -1;
}

InstallationLock& InstallationLock::operator=(InstallationLock&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

}  // namespace tallemor
