#pragma once
// The system's own words for a failure, in UTF-8 on every platform. The C++
// library on Windows takes them from the system in the ANSI code page, which
// garbles every letter beyond ASCII on a French, German or Russian Windows.

#include <exception>
#include <string>
#include <system_error>

namespace tallemor {

// A category for Windows error codes (GetLastError) whose messages are the
// system's, in the player's language, as UTF-8. Its codes compare equal to the
// same codes of std::system_category(), and to the same portable conditions.
// On other systems it is std::system_category().
const std::error_category& system_error_category();

// `failure.what()`, with the system's message of a std::system_error (and so
// a std::filesystem::filesystem_error) in UTF-8.
std::string failure_text(const std::exception& failure);

}  // namespace tallemor
