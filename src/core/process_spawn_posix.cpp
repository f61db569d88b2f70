#include "client_command.h"
#include "errors.h"
#include "process_spawn_posix.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace tallemor {

namespace {

[[noreturn]] void fail(const std::string& program, int code) {
  throw ClientStartError("Cannot start \"" + program + "\": " + std::generic_category().message(code) + ".");
}

class SpawnFileActions {
 public:
  SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// The launcher never looks at the client again; this thread only collects its
// exit status so it doesn't linger as a zombie.
void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

void spawn_detached(const std::vector<std::string>& arguments, const std::filesystem::path& working_dir) {
  spawn_detached_with_environment(arguments, working_dir, std::nullopt);
}

void spawn_detached_with_environment(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& working_dir,
                                     const std::optional<std::vector<std::string>>& environment) {
  if (arguments.empty()) {
    throw ClientStartError("Cannot start a process without a program.");
  }
  const std::string& program = arguments.front();

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  SpawnFileActions actions;
  if (!working_dir.empty()) {
    if (int rc = posix_spawn_file_actions_addchdir_np(actions.get(), working_dir.c_str()); rc != 0) fail(program, rc);
  }
  // Descriptors the launcher holds open (sockets, the log) are none of the client's business.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); rc != 0) fail(program, rc);

  // Its own session, default signal handling and nothing blocked: the client
  // outlives the launcher and ignores nothing the launcher chose to ignore.
  SpawnAttributes attributes;
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t all_signals;
  sigfillset(&all_signals);
  sigdelset(&all_signals, SIGKILL);
  sigdelset(&all_signals, SIGSTOP);
  posix_spawnattr_setsigmask(attributes.get(), &no_signals);
  posix_spawnattr_setsigdefault(attributes.get(), &all_signals);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  std::vector<char*> envp;
  if (environment) {
    envp.reserve(environment->size() + 1);
    for (const auto& entry : *environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }

  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: the program is a path, never looked up in PATH
  // and never handed to a shell.
  if (int rc = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(),
                           environment ? envp.data() : environ);
      rc != 0) {
    fail(program, rc);
  }
  reap_in_background(pid);
}

}  // namespace tallemor
