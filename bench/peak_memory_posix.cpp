/*
 * Takes this process's own peak resident memory from getrusage, children excluded.
 */
#include <sys/resource.h>

#include "update_bench_child.h"

namespace tallemor::bench {

long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux already gives ru_maxrss in KiB.
  return usage.ru_maxrss;
}

}  // namespace tallemor::bench
