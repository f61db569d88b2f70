#include "command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <memory>

namespace {

struct LocalMemoryFreer {
  void operator()(wchar_t** memory) const noexcept { LocalFree(memory); }
};

std::string narrow(const wchar_t* wide) {
  if (wide == nullptr) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  text.pop_back();
  return text;
}

}  // namespace

// The narrow argv of Windows is in the ANSI code page; the wide command line
// keeps every character.
std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  std::unique_ptr<wchar_t*, LocalMemoryFreer> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) {
    return {argv, argv + argc};
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    arguments.push_back(narrow(wide.get()[i]));
  }
  return arguments;
}

// The wide environment keeps every character; the narrow one is in the ANSI
// code page.
std::optional<std::string> environment_text(const char* name) {
  std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide_name.c_str());
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return narrow(value);
}
