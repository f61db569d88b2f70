#pragma once

#include <exception>
#include <string>

namespace tallemor {

// The message of a caught failure, as a message box shows it.
std::string failure_message(const std::exception_ptr& failure);

}  // namespace tallemor
