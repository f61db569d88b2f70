#include "free_space.h"

#include <sys/stat.h>

namespace tallemor {

std::string volume_name(const std::filesystem::path& path) {
  // The mount point: the highest folder above `path` on the same device.
  std::filesystem::path mount = path;
  struct stat here {};
  if (::stat(mount.c_str(), &here) != 0) return mount.string();
  while (mount.has_parent_path() && mount.parent_path() != mount) {
    struct stat above {};
    if (::stat(mount.parent_path().c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
    mount = mount.parent_path();
  }
  return mount.string();
}

}  // namespace tallemor
