#include "base_dir.h"

#include <stdexcept>

namespace tallemor {

std::filesystem::path running_executable_path() {
  // /proc/self/exe is the started file with every link already resolved.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return std::filesystem::current_path() / "tallemor_launcher";
  }
  return exe;
}

}  // namespace tallemor
