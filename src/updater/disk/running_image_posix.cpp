#include "running_image.h"

namespace tallemor {

bool is_loaded_by_this_process(const std::filesystem::path&) { return false; }

}  // namespace tallemor
