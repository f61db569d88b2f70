// Start-up time of the launcher against a bare Qt window of the same size
// (bare_window_probe, a program that links Qt alone):
// the time from starting the process to its first painted window, and the
// peak resident memory, each the median of several alternating runs. Needs a
// display (run it under xvfb-run) and, for the saved passwords, a Secret
// Service when one is wanted in the figures.
//
// Usage: startup_bench [--runs N]
//
// Each launcher start runs in a scratch installation (a stand-in client, the
// window icon, a settings file with a recent account) with HOME pointing
// there, so the user's own settings are never read or written.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Start {
  double seconds = 0;
  double peak_mib = 0;
};

// Starts the probe, waits for its first-paint byte and its exit.
Start run_probe(const fs::path& probe, const fs::path& home) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const std::string fd_text = std::to_string(pipe_fds[1]);
  const std::string probe_text = probe.string();
  std::vector<std::string> env_texts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "HOME=", 5) != 0) {
      env_texts.emplace_back(*entry);
    }
  }
  env_texts.push_back("HOME=" + home.string());
  std::vector<char*> env;
  for (auto& text : env_texts) {
    env.push_back(text.data());
  }
  env.push_back(nullptr);
  char* args[] = {const_cast<char*>(probe_text.c_str()), const_cast<char*>(fd_text.c_str()), nullptr};

  const auto started = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, probe_text.c_str(), nullptr, nullptr, args, env.data()) != 0) {
    throw std::runtime_error("cannot start " + probe_text);
  }
  close(pipe_fds[1]);
  char byte = 0;
  const bool painted = read(pipe_fds[0], &byte, 1) == 1;
  const auto shown = Clock::now();
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!painted || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(probe.filename().string() + " failed; is there a display?");
  }
  return {std::chrono::duration<double>(shown - started).count(), usage.ru_maxrss / 1024.0};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::cerr << "usage: startup_bench [--runs N]\n";
      return 2;
    }
  }
  const fs::path here = fs::canonical("/proc/self/exe").parent_path();
  std::random_device random;
  const fs::path scratch = fs::temp_directory_path() / ("tallemor-startup-bench-" + std::to_string(random()));
  int result = 0;
  try {
    // The probe sits in its own installation folder: the launcher looks for
    // the client and the icon beside its executable.
    fs::create_directories(scratch / "res");
    const fs::path probe = scratch / "startup_probe";
    const fs::path bare_probe = scratch / "bare_window_probe";
    fs::copy_file(here / "startup_probe", probe);
    fs::copy_file(here / "bare_window_probe", bare_probe);
    fs::copy_file(fs::path(TALLEMOR_ICON_FILE), scratch / "res" / "launcher.ico");
    std::ofstream(scratch / "qorvex.exe") << "stand-in\n";
    std::ofstream(scratch / ".tallemor_launcher.ini")
        << "[recent]\ncharacters = demo@example.net\nemail = demo@example.net\n\n[options]\nmask = 0\n"
           "resolution = 800x600\nwindowed = True\n\n[passwords]\n\n";

    // One start of each first, so both find the libraries in the page cache.
    run_probe(bare_probe, scratch);
    run_probe(probe, scratch);
    std::vector<double> bare_seconds, launcher_seconds, bare_mib, launcher_mib;
    for (int run = 0; run < runs; ++run) {
      const Start bare = run_probe(bare_probe, scratch);
      const Start launcher = run_probe(probe, scratch);
      bare_seconds.push_back(bare.seconds);
      bare_mib.push_back(bare.peak_mib);
      launcher_seconds.push_back(launcher.seconds);
      launcher_mib.push_back(launcher.peak_mib);
    }
    const double bare_time = median(bare_seconds);
    const double launcher_time = median(launcher_seconds);
    std::printf("first painted window, median of %d starts\n", runs);
    std::printf("  bare window %8.3f s   %6.1f MiB peak\n", bare_time, median(bare_mib));
    std::printf("  launcher    %8.3f s   %6.1f MiB peak\n", launcher_time, median(launcher_mib));
    std::printf("  ratio       %8.2fx  %6.2fx\n", launcher_time / bare_time, median(launcher_mib) / median(bare_mib));
  } catch (const std::exception& error) {
    std::cerr << "startup_bench: " << error.what() << "\n";
    result = 1;
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return result;
}
