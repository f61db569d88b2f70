#include "write_probe.h"

namespace tallemor {

const char* unwritable_folder_remedy() {
  return "run the launcher once as a user who may write there, or move the game to a folder you own";
}

}  // namespace tallemor
