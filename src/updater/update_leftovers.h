#pragma once
// What an update of this launcher leaves behind when it is killed half-way:
// its temporary archives in the system's temporary folder and the
// ".update_tmp" copies beside the installation's files. Removed at the start
// of the next update.

#include <filesystem>

namespace tallemor {

// Removes the ".update_tmp" files below `install_root` (links are not
// followed) and the temporary archives no running update holds. Failures to
// remove are ignored: leftovers only cost space.
void remove_update_leftovers(const std::filesystem::path& install_root);

}  // namespace tallemor
