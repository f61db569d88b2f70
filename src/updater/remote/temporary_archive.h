#pragma once
// The downloaded update archive's home while it is being applied: a new file
// in the system's temporary folder, "tallemor_update_…zip", created so that
// no other file can be taken over, and removed when its owner goes (one file
// per platform). While it lives, its owner holds it so that the clean-up of
// a later launcher (remove_abandoned_temporary_archives) leaves it alone.
// When the temporary folder's disk is too small, the archive goes to the
// installation's root instead, named like the copies written beside its
// files, so that the installation's own clean-up removes it after a kill.

#include <filesystem>
#include <string>

namespace tallemor {

class TemporaryArchive {
 public:
  // Creates the empty file in the system's temporary folder; throws
  // std::filesystem::filesystem_error.
  TemporaryArchive();
  // Creates it in `installation_root`, as "tallemor_update_….zip.update_tmp".
  explicit TemporaryArchive(const std::filesystem::path& installation_root);
  // Removes the file, ignoring any failure to do so.
  ~TemporaryArchive();
  TemporaryArchive(const TemporaryArchive&) = delete;
  TemporaryArchive& operator=(const TemporaryArchive&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  void create(const std::filesystem::path& folder, const std::string& suffix);

  std::filesystem::path path_;
#ifdef _WIN32
  void* hold_;  // a handle that refuses deletion by others
#else
  int hold_;  // a descriptor carrying an exclusive lock
#endif
};

inline constexpr const char* TEMPORARY_ARCHIVE_PREFIX = "tallemor_update_";
inline constexpr const char* TEMPORARY_ARCHIVE_SUFFIX = ".zip";

// Removes this launcher's temporary archives in the system's temporary folder
// that no running update holds (one implementation per platform).
void remove_abandoned_temporary_archives();

}  // namespace tallemor
