#pragma once
// Reading the process environment as UTF-8 text (one file per platform).

#include <optional>
#include <string>

namespace tallemor {

// The value of the variable `name`, or nothing when it isn't set (or the name
// can't be a variable name at all, e.g. it holds "=").
std::optional<std::string> environment_variable(const std::string& name);

}  // namespace tallemor
