#include "properties.h"
#include "text.h"

#include <string_view>

namespace tallemor {

namespace {

// Keys whose values are paths: no path holds a line break or a tab, so there
// "\n", "\t" and "\r" are a Windows folder's backslash and its first letter
// ("C:\Games\new"), as players paste them.
bool is_path_key(std::string_view key) {
  return key == "gameDirectory" || key == "launchCommand" || key == "wineCommand" || key == "winePrefix";
}

// Backslash escapes of a value: a few characters stand for themselves, three
// letters for control characters (in path values, for themselves after the
// backslash); any other backslash is kept as written.
std::string unescape_value(std::string_view raw, bool path_value) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\' || i + 1 == raw.size()) {
      out += c;
      continue;
    }
    char next = raw[i + 1];
    if (path_value && (next == 'n' || next == 't' || next == 'r')) {
      out += '\\';
      continue;
    }
    switch (next) {
      case '\\': case ':': case '=': case '#': case '!':
        out += next;
        ++i;
        break;
      case 'n':
        out += '\n';
        ++i;
        break;
      case 't':
        out += '\t';
        ++i;
        break;
      case 'r':
        out += '\r';
        ++i;
        break;
      default:
        out += '\\';
        break;
    }
  }
  return out;
}

void parse_line(std::string_view raw_line, Properties& properties) {
  std::string line = trim_whitespace(raw_line);
  if (line.empty() || line.front() == '#' || line.front() == '!') {
    return;
  }
  // "=" anywhere wins over an earlier ":"; a line without either is a bare key.
  std::size_t split = line.find('=');
  if (split == std::string::npos) {
    split = line.find(':');
  }
  std::string key;
  std::string value;
  if (split == std::string::npos) {
    key = line;
  } else {
    key = trim_whitespace(std::string_view(line).substr(0, split));
    value = trim_whitespace(unescape_value(std::string_view(line).substr(split + 1), is_path_key(key)));
  }
  properties.insert_or_assign(std::move(key), std::move(value));
}

}  // namespace

Properties parse_properties_text(const std::string& text) {
  Properties properties;
  // Lines end at "\n", "\r\n" or a lone "\r".
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      parse_line(std::string_view(text).substr(start), properties);
      break;
    }
    parse_line(std::string_view(text).substr(start, end - start), properties);
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return properties;
}

}  // namespace tallemor
