#include "failure_text.h"

#include <stdexcept>

namespace tallemor {

std::string failure_message(const std::exception_ptr& failure) {
  try {
    if (failure) {
      std::rethrow_exception(failure);
    }
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
  }
  return "Unknown error.";
}

}  // namespace tallemor
