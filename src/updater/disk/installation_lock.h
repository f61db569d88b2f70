#pragma once
// One update at a time per installation: two launchers on one installation (a
// second window, a second user) would otherwise remove each other's
// temporary copies and move a half-written one into place. The lock is a file
// in the installation root, locked exclusively; the system releases it when
// its process ends, however it ends (one file per platform).

#include <filesystem>
#include <cstdint>
#include <optional>
#include "launcher_files.h"

namespace tallemor {


class InstallationLock {
 public:
  // Takes the lock on `install_root` when no one holds it; nothing when
  // another process (or another holder in this one) does. Another user's lock
  // file, which we may only read, still locks. Throws
  // std::filesystem::filesystem_error when the lock file can be neither
  // created nor opened.
  static std::optional<InstallationLock> try_take(const std::filesystem::path& install_root);

  // Removes the lock file, where this user may, and releases the lock.
  ~InstallationLock();
  InstallationLock(InstallationLock&& other) noexcept;
  InstallationLock& operator=(InstallationLock&& other) noexcept;
  InstallationLock(const InstallationLock&) = delete;
  InstallationLock& operator=(const InstallationLock&) = delete;

 private:
  InstallationLock(std::filesystem::path file, std::intptr_t handle) : file_(std::move(file)), handle_(handle) {}
  void release() noexcept;
  std::filesystem::path file_;
  std::intptr_t handle_;  // a descriptor, or a Windows handle; -1 when moved from
};

}  // namespace tallemor
