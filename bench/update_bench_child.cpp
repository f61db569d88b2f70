/*
 * Runs one update or repair in the calling process, timing just that call, and turns the outcome
 * into an exit code. The report is written only after success, so a failed run records no figures.
 */
#include "update_bench_child.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>

#include "repair.h"
#include "update_check.h"

namespace tallemor::bench {

int run_child_mode(int argc, char** argv) {
  if (argc < 3 || argc > 4) return -1;
  const std::string mode = argv[1];
  if (mode != "--update" && mode != "--repair") return -1;
  const std::filesystem::path launcher_dir = argv[2];
  const auto started = std::chrono::steady_clock::now();
  bool done = false;
  std::string message;
  if (mode == "--update") {
    const auto result = check_and_apply_update(launcher_dir);
    // For an update, ok alone isn't enough: the message must also begin with "Updated to", so
    // rewording that text makes a good run count as failed.
    done = result.ok && result.message.find("Updated to") == 0;
    message = result.message;
  } else {
    const auto result = repair_installation(launcher_dir);
    done = result.ok;
    message = result.message;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!done) {
    std::cerr << mode.substr(2) << " failed: " << message << "\n";
    return 1;
  }
  if (argc == 4) std::ofstream(argv[3]) << seconds << ' ' << peak_resident_kib() << '\n';
  return 0;
}

}  // namespace tallemor::bench
