#pragma once
// Runs a piece of a test in a process of its own as another user would: run
// as root, the process becomes 'nobody' (permissions stop no root); else it
// stays this user, and the test makes its files unwritable to itself instead.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace tallemor::testing {

inline constexpr uid_t NOBODY = 65534;

inline bool running_as_root() { return ::geteuid() == 0; }

// `job`'s answer, told from the other process. Throws std::runtime_error
// when that process could not become 'nobody' or ended without answering.
inline std::string as_other_user(const std::function<std::string()>& job) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string told = "!could not become 'nobody'";
    if (!running_as_root() || (::setgroups(0, nullptr) == 0 && ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0)) {
      try {
        told = "+" + job();
      } catch (const std::exception& failure) {
        told = std::string("!") + failure.what();
      }
    }
    [[maybe_unused]] const auto written = ::write(pipe_ends[1], told.data(), told.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string told;
  char block[256];
  for (ssize_t got; (got = ::read(pipe_ends[0], block, sizeof block)) > 0;) told.append(block, static_cast<std::size_t>(got));
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!told.starts_with("+")) throw std::runtime_error("the other user's process failed: " + told);
  return told.substr(1);
}

}  // namespace tallemor::testing
