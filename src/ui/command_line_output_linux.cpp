#include "command_line_output.h"

namespace tallemor {

// Standard output is always the caller's here.
void reach_parent_console() {}

}  // namespace tallemor
