#pragma once
// One update or repair of the installation a launcher folder describes, run
// in a process of its own by the bench: on Linux the bench itself, on Windows
// the same code built for Windows and run under Wine.

#include <filesystem>

namespace tallemor::bench {

// Handles "--update LAUNCHER_DIR [REPORT]" and "--repair LAUNCHER_DIR
// [REPORT]": returns the exit code, or -1 for any other command line. REPORT
// receives "<seconds> <peak resident KiB>", timed inside the process, so a
// start under Wine doesn't count.
int run_child_mode(int argc, char** argv);

// The process's peak resident memory so far, in KiB (one file per platform).
long peak_resident_kib();

}  // namespace tallemor::bench
