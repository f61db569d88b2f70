/*
 * Captures the call stack while an Error is constructed, before unwinding.
 */
#include "errors.h"

#include "stack_trace.h"

namespace tallemor {

Error::Error(const std::string& message) : std::runtime_error(message), trace_(capture_stack_trace(2)) {}

}  // namespace tallemor
