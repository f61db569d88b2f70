#include "defaults.h"
#include "environment.h"
#include "properties.h"
#include "text.h"

#include <string_view>

namespace tallemor {

namespace {

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// One left-to-right pass; substituted values are not scanned again, so a
// variable's value can't pull in further variables.
std::string expand_variables(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
      std::size_t close = text.find('}', i + 2);
      if (close != std::string_view::npos && close > i + 2) {
        auto value = environment_variable(std::string(text.substr(i + 2, close - i - 2)));
        out += value ? *value : std::string(text.substr(i, close + 1 - i));
        i = close + 1;
        continue;
      }
    } else if (c == '$' && i + 1 < text.size() && is_name_char(text[i + 1])) {
      std::size_t end = i + 1;
      while (end < text.size() && is_name_char(text[end])) ++end;
      auto value = environment_variable(std::string(text.substr(i + 1, end - i - 1)));
      out += value ? *value : std::string(text.substr(i, end - i));
      i = end;
      continue;
    } else if (c == '%') {
      std::size_t close = text.find('%', i + 1);
      if (close != std::string_view::npos && close > i + 1) {
        auto value = environment_variable(std::string(text.substr(i + 1, close - i - 1)));
        out += value ? *value : std::string(text.substr(i, close + 1 - i));
        i = close + 1;
        continue;
      }
    }
    // A "$" before anything but a name or "{NAME}", a "%" without a closing
    // one, and every other character stay as written.
    out += c;
    ++i;
  }
  return out;
}

// "~" alone or before a separator is the home directory; "~name" stays, as
// other users' homes are not looked up.
std::string expand_home(std::string text) {
  if (text.empty() || text.front() != '~' || (text.size() > 1 && !is_separator(text[1]))) {
    return text;
  }
  std::string home = path_to_utf8(home_directory());
  std::string rest = text.substr(1);
  if (!rest.empty() && !home.empty() && is_separator(home.back())) {
    home.pop_back();
  }
  return home + rest;
}

}  // namespace

std::optional<std::string> _expand_config_path(const std::string& raw_path) {
  if (raw_path.empty()) {
    return std::nullopt;
  }
  return expand_home(expand_variables(raw_path));
}

}  // namespace tallemor
