#pragma once
// The single command-line text a Windows process receives, built so the C
// runtime's parser splits it back into exactly the given arguments.

#include <string>
#include <vector>

namespace tallemor {

// One argument quoted by the C runtime's rules: backslashes are literal except
// before a double quote, where they are doubled and the quote escaped.
std::string quote_windows_argument(const std::string& argument);

// The program path (always quoted; it can't hold a double quote) followed by
// every further argument quoted as above, separated by single spaces. Throws
// ClientStartError for a program path with a double quote.
std::string windows_command_line(const std::vector<std::string>& arguments);

}  // namespace tallemor
