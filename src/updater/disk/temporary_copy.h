#pragma once
// The new copy of one member, written beside its destination under a name of
// its own and moved over it once whole.

#include <filesystem>
#include <system_error>

#include "launcher_files.h"

namespace tallemor {

inline std::filesystem::path temporary_path_for(const std::filesystem::path& destination) {
  auto path = destination;
  path += UPDATE_TEMP_SUFFIX;
  return path;
}

// Deleted unless it was moved in.
class TemporaryCopy {
 public:
  explicit TemporaryCopy(std::filesystem::path path) : path_(std::move(path)) {}
  ~TemporaryCopy() {
    std::error_code ignored;
    if (!moved_in_) std::filesystem::remove(path_, ignored);
  }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void moved_in() { moved_in_ = true; }

 private:
  std::filesystem::path path_;
  bool moved_in_ = false;
};

}  // namespace tallemor
