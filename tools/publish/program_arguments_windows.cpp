/*
 * Takes the arguments from the process's wide command line and converts each one to UTF-8, falling
 * back to the given argv when Windows cannot split that line.
 */
#include "program_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>

namespace {

// CommandLineToArgvW returns the pointer table and its strings as one block, so a single LocalFree
// releases both.
struct LocalMemoryFreer {
  void operator()(wchar_t** memory) const noexcept { LocalFree(memory); }
};

std::string narrow(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  // The size counts the closing null, so "ab" gives 3 and the last character has to go.
  text.pop_back();
  return text;
}

}  // namespace

// The narrow argv is in the ANSI code page; the wide command line keeps every character.
std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  std::unique_ptr<wchar_t*, LocalMemoryFreer> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(narrow(wide.get()[i]));
  return arguments;
}
