#pragma once
// Member names as a ZIP archive stores them: either separator, a folder
// member ending in one.

#include <string>
#include <string_view>

namespace tallemor {

// The member name with every "\" turned into "/" and leading "/" removed.
std::string member_relative_name(std::string_view member_name);

// A member name ending in "/" or "\" names a folder.
bool is_folder_member(std::string_view member_name);

}  // namespace tallemor
