#pragma once

#include <string>
#include <string_view>

namespace tallemor {

// The cleaning applied to account emails and character names everywhere:
// trimmed, one enclosing pair of parentheses removed, then commas, quotes and
// spaces stripped from both ends.
std::string clean_name(std::string_view raw);

}  // namespace tallemor
