/*
 * Removes parentheses before stripping the outer characters, so ("Bob",) gives Bob while "(Bob)"
 * keeps its parentheses.
 */
#include "clean_name.h"

#include "text.h"

namespace tallemor {

std::string clean_name(std::string_view raw) {
  std::string text = trim_whitespace(raw);
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    text = text.substr(1, text.size() - 2);
  }
  constexpr std::string_view strip_chars = ",'\" ";
  auto first = text.find_first_not_of(strip_chars);
  // Text made up solely of strippable characters ends here.
  if (first == std::string::npos) {
    return "";
  }
  auto last = text.find_last_not_of(strip_chars);
  return text.substr(first, last - first + 1);
}

}  // namespace tallemor
