/*
 * Lists up to 64 return addresses as pointer text, without looking up symbol names.
 */
#include "stack_trace.h"

#include <windows.h>

#include <cstdio>

namespace tallemor {

std::vector<std::string> capture_stack_trace(int skip) {
  void* frames[64];
  // The system drops the first `skip` frames itself, so the loop starts at 0.
  USHORT count = CaptureStackBackTrace(static_cast<DWORD>(skip), 64, frames, nullptr);
  std::vector<std::string> lines;
  for (USHORT i = 0; i < count; ++i) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", frames[i]);
    lines.emplace_back(buffer);
  }
  return lines;
}

}  // namespace tallemor
