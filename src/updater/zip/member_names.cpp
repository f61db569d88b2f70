/*
 * Normalises member names by text alone, without touching the file system.
 */
#include "member_names.h"

#include <algorithm>

namespace tallemor {

std::string member_relative_name(std::string_view member_name) {
  std::string name(member_name);
  std::replace(name.begin(), name.end(), '\\', '/');
  // For slashes alone the search gives npos, so everything goes: "\\/" becomes "".
  name.erase(0, name.find_first_not_of('/'));
  if (name.find_first_not_of('/') == std::string::npos) name.clear();
  return name;
}

bool is_folder_member(std::string_view member_name) {
  return !member_name.empty() && (member_name.back() == '/' || member_name.back() == '\\');
}

}  // namespace tallemor
