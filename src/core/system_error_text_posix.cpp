/*
 * Passes the standard library's category and messages through unchanged, with no conversion.
 */
#include "system_error_text.h"

namespace tallemor {

const std::error_category& system_error_category() { return std::system_category(); }

std::string failure_text(const std::exception& failure) { return failure.what(); }

}  // namespace tallemor
