/*
 * Reports this process's peak working set, or 0 when the query fails.
 */
#include <windows.h>
#include <psapi.h>

#include "update_bench_child.h"

namespace tallemor::bench {

long peak_resident_kib() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  // The counter is in bytes, so 104857600 becomes 102400 KiB.
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

}  // namespace tallemor::bench
