/*
 * Turns up to 64 return addresses into one symbol line per frame.
 */
#include "stack_trace.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace tallemor {

std::vector<std::string> capture_stack_trace(int skip) {
  void* frames[64];
  int count = backtrace(frames, 64);
  // One malloc'd block holds the array and its strings, so a single free releases both.
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
  std::vector<std::string> lines;
  if (!symbols) {
    return lines;
  }
  for (int i = skip; i < count; ++i) {
    lines.emplace_back(symbols.get()[i]);
  }
  return lines;
}

}  // namespace tallemor
