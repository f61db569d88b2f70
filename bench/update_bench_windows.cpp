// The bench's update and repair, built for Windows: update_bench on Linux runs
// this under Wine with --windows-build (see update_bench.cpp).

#include <iostream>

#include "update_bench_child.h"

int main(int argc, char** argv) {
  const int code = tallemor::bench::run_child_mode(argc, argv);
  if (code >= 0) return code;
  std::cerr << "usage: update_bench (--update | --repair) LAUNCHER_DIR [REPORT]\n";
  return 2;
}
