#include "write_probe.h"

namespace tallemor {

const char* unwritable_folder_remedy() {
  return "start the launcher once as administrator, or move the game to a folder you own";
}

}  // namespace tallemor
