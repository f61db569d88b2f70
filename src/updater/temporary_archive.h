#pragma once
// The downloaded update archive's home while it is being applied: a new file
// in the system's temporary folder, "tallemor_update_…zip", created so that
// no other file can be taken over, and removed when its owner goes (one file
// per platform).

#include <filesystem>

namespace tallemor {

class TemporaryArchive {
 public:
  // Creates the empty file; throws std::filesystem::filesystem_error.
  TemporaryArchive();
  // Removes the file, ignoring any failure to do so.
  ~TemporaryArchive();
  TemporaryArchive(const TemporaryArchive&) = delete;
  TemporaryArchive& operator=(const TemporaryArchive&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline constexpr const char* TEMPORARY_ARCHIVE_PREFIX = "tallemor_update_";
inline constexpr const char* TEMPORARY_ARCHIVE_SUFFIX = ".zip";

}  // namespace tallemor
