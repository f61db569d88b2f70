#include "windows_command_line.h"

#include "errors.h"

namespace tallemor {

std::string quote_windows_argument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string quoted = "\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == '\\') {
      ++backslashes;
      ++i;
    }
    if (i == argument.size()) {
      // Before the closing quote every backslash must be doubled.
      quoted.append(backslashes * 2, '\\');
      break;
    }
    if (argument[i] == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    quoted += argument[i];
  }
  quoted += '"';
  return quoted;
}

std::string windows_command_line(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    return std::string();
  }
  // The runtime reads the program name up to the next quote without any
  // escapes, so it gets plain quotes.
  const std::string& program = arguments.front();
  if (program.find('"') != std::string::npos) {
    throw ClientStartError("Cannot start \"" + program + "\": a program path can't hold a double quote.");
  }
  std::string line = "\"" + program + "\"";
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    line += ' ';
    line += quote_windows_argument(arguments[i]);
  }
  return line;
}

}  // namespace tallemor
