/*
 * Takes the parent folder of the executable's path, using the path unresolved when
 * weakly_canonical reports an error.
 */
#include "base_dir.h"

namespace tallemor {

const std::filesystem::path& BASE_DIR() {
  static const std::filesystem::path base = [] {
    std::error_code ec;
    auto exe = running_executable_path();
    auto resolved = std::filesystem::weakly_canonical(exe, ec);
    return (ec ? exe : resolved).parent_path();
  }();
  return base;
}

}  // namespace tallemor
