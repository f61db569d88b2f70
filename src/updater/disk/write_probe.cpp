#include "write_probe.h"

#include <random>
#include <system_error>

#include "replace_file.h"
#include "system_error_text.h"
#include "text.h"

namespace tallemor {

std::optional<std::string> new_file_refused(const std::filesystem::path& root) {
  std::random_device random;
  const auto probe = root / (".launcher_write_probe_" + std::to_string(random()) + ".tmp");
  try {
    NewOutputFile file(probe);
    file.close();
  } catch (const std::filesystem::filesystem_error& failure) {
    // A name that happens to exist says nothing about the folder.
    if (failure.code() == std::errc::file_exists) return std::nullopt;
    return failure.code().message();
  }
  std::error_code ignored;
  std::filesystem::remove(probe, ignored);
  return std::nullopt;
}

std::string unwritable_folder_message(const std::filesystem::path& root) {
  return "The update can't be installed: the launcher may not write to the game folder " + path_to_utf8(root) +
         ".\n\nTo update the game, " + unwritable_folder_remedy() + ". The game starts with the files it has.";
}

}  // namespace tallemor
