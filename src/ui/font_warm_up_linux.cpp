#include "font_warm_up.h"

#include <fontconfig/fontconfig.h>

namespace tallemor {

// The toolkit's own FcInit() then finds the configuration in place; one that
// starts before this one ends builds its own, so nothing ever waits here.
FontWarmUp::FontWarmUp() : thread_([] { FcInit(); }) {}

FontWarmUp::~FontWarmUp() { thread_.join(); }

}  // namespace tallemor
