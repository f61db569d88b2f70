#include "remove_folder.h"

namespace tallemor {

void remove_link_itself(const std::filesystem::path& link) {
  // A symbolic link is removed as a file, never followed.
  std::filesystem::remove(link);
}

}  // namespace tallemor
