/*
 * Rethrows the captured exception to learn its type; a null pointer or a non-standard exception
 * gives "Unknown error."
 */
#include "failure_text.h"

#include <stdexcept>

#include "system_error_text.h"

namespace tallemor {

std::string failure_message(const std::exception_ptr& failure) {
  try {
    if (failure) {
      std::rethrow_exception(failure);
    }
  } catch (const std::exception& error) {
    return tallemor::failure_text(error);
  } catch (...) {
  }
  return "Unknown error.";
}

}  // namespace tallemor
