#pragma once

#include <vector>
#include <string>

namespace tallemor {

// Frames of the current call stack, innermost first, after skipping `skip`
// frames of the caller's own machinery. Empty where the platform offers none.
std::vector<std::string> capture_stack_trace(int skip = 1);

}  // namespace tallemor
