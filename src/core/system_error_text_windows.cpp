/*
 * Fetches Windows error messages as UTF-16 and converts them to UTF-8. The category builds its
 * messages on that one helper, while failure_text uses it to swap the ANSI message inside an
 * exception's what() for the UTF-8 one. An empty result means no message: the category then falls
 * back to the number, and failure_text leaves the text as it was.
 */
#include "system_error_text.h"

#include <windows.h>

#include <memory>

namespace tallemor {

namespace {

// The system's message for `code` in the user's language, without the line
// break it ends with; "" when it has none.
std::string utf8_message(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // FormatMessageW allocates the buffer itself here, and LocalFree is the matching release.
  const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, &LocalFree);
  if (length == 0) return {};
  std::wstring wide(buffer, length);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
  // This first call only measures; with an explicit length the size counts no terminator.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

class WindowsErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int code) const override {
    std::string text = utf8_message(code);
    return text.empty() ? "error " + std::to_string(code) : text;
  }
  std::error_condition default_error_condition(int code) const noexcept override {
    // Portable conditions such as std::errc::permission_denied match as they do for
    // std::system_category().
    return std::system_category().default_error_condition(code);
  }
};

}  // namespace

const std::error_category& system_error_category() {
  static const WindowsErrorCategory category;
  return category;
}

std::string failure_text(const std::exception& failure) {
  std::string text = failure.what();
  const auto* system_failure = dynamic_cast<const std::system_error*>(&failure);
  // Codes of the category above already carry UTF-8, so only the standard one needs the swap.
  if (system_failure == nullptr || system_failure->code().category() != std::system_category()) return text;
  // The library's text holds the ANSI message; put the UTF-8 one in its place.
  const std::string ansi = system_failure->code().message();
  const std::string utf8 = utf8_message(system_failure->code().value());
  // Searching for an empty message would match at 0 and insert text there, hence the check.
  if (const auto at = text.find(ansi); !ansi.empty() && !utf8.empty() && at != std::string::npos) {
    text.replace(at, ansi.size(), utf8);
  }
  return text;
}

}  // namespace tallemor
