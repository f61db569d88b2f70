/*
 * Gives the child unnamed temporary files as its standard streams, so it can write any amount
 * without waiting for a reader, as it would with pipes. run_program fills the input file, spawns
 * the child, waits for it to end and only then reads both outputs back. Parent and child share
 * each file's offset, which is why the files are rewound before either side reads.
 */
#pragma once
// Runs a real program to its end with the given standard input and collects
// its exit status and both outputs (POSIX only).

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace tallemor::testing {

struct ProgramRun {
  int exit_code = -1;  // -1 when the program was ended by a signal
  std::string out;
  std::string err;
};

namespace detail {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// The file is deleted once FileCloser closes it, so nothing stays behind even when run_program
// throws.
inline OwnedFile anonymous_file() {
  OwnedFile file(std::tmpfile());
  if (!file) throw std::runtime_error("tmpfile failed");
  return file;
}

inline std::string whole(std::FILE* file) {
  std::string content;
  std::rewind(file);
  char block[4096];
  while (std::size_t got = std::fread(block, 1, sizeof block, file)) content.append(block, got);
  return content;
}

struct SpawnActions {
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t actions;
};

}  // namespace detail

// `arguments[0]` is looked up on PATH when it has no slash.
inline ProgramRun run_program(const std::vector<std::string>& arguments, std::string_view input = {}) {
  auto in = detail::anonymous_file();
  auto out = detail::anonymous_file();
  auto err = detail::anonymous_file();
  if (!input.empty()) std::fwrite(input.data(), 1, input.size(), in.get());
  std::fflush(in.get());
  // The child starts reading at this shared offset; left after the written bytes, it would see an
  // empty input.
  std::rewind(in.get());

  detail::SpawnActions spawn;
  posix_spawn_file_actions_adddup2(&spawn.actions, fileno(in.get()), 0);
  posix_spawn_file_actions_adddup2(&spawn.actions, fileno(out.get()), 1);
  posix_spawn_file_actions_adddup2(&spawn.actions, fileno(err.get()), 2);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  // posix_spawnp finds the end of the list by this null. The pointers borrow from `arguments`,
  // which must hold at least the program.
  argv.push_back(nullptr);
  pid_t child = 0;
  if (const int failed = posix_spawnp(&child, argv[0], &spawn.actions, nullptr, argv.data(), environ)) {
    throw std::runtime_error("could not start " + arguments[0] + ": " + std::to_string(failed));
  }
  int status = 0;
  // A signal can interrupt the wait; without the retry the outputs would be read while the child
  // still runs.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ProgramRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = detail::whole(out.get());
  run.err = detail::whole(err.get());
  return run;
}

// Whether a program of that name is on PATH.
inline bool program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  while (!folders.empty()) {
    // With "/usr/bin:/bin" the colon is at 8, so "/usr/bin" is tried and 9 characters dropped;
    // then no colon is left and substr takes the rest, "/bin".
    const auto colon = folders.find(':');
    const std::string candidate = std::string(folders.substr(0, colon)) + "/" + std::string(name);
    if (access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace tallemor::testing
