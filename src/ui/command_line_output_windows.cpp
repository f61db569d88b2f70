#include "command_line_output.h"

#include <windows.h>

#include <cstdio>

namespace tallemor {

void reach_parent_console() {
  // Output the caller redirected to a file or a pipe is already in place.
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output != nullptr && output != INVALID_HANDLE_VALUE) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // The C library's stdout, which std::cout writes through, now goes to that console.
  std::FILE* reopened = nullptr;
  _wfreopen_s(&reopened, L"CONOUT$", L"w", stdout);
}

}  // namespace tallemor
