#include "font_warm_up.h"

namespace tallemor {

// Windows keeps its fonts ready for every program; there is nothing to load.
FontWarmUp::FontWarmUp() = default;

FontWarmUp::~FontWarmUp() = default;

}  // namespace tallemor
