#pragma once
// A real server program run by a test as a child process in the foreground,
// on 127.0.0.1 and a free port, with its configuration, logs and state in a
// folder of the test's own; stopped and reaped with its owner, also when the
// test fails. What every server helper (Apache, lighttpd, Caddy, Varnish,
// Squid) shares.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace tallemor::testing {

// A port nobody listens on right now (another process may still take it
// before the server does; the helpers try again then).
inline int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

inline bool loopback_port_accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

inline std::string text_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first of `candidates` that exists; a missing server fails the test that
// needs it, naming the Debian package that brings it.
inline std::filesystem::path installed_program(std::initializer_list<const char*> candidates,
                                               const std::string& package) {
  for (const char* candidate : candidates) {
    if (std::filesystem::exists(candidate)) return candidate;
  }
  throw std::runtime_error(std::string(*candidates.begin()) + " is not installed (Debian package " + package +
                           ", see tools/setup-debian.sh)");
}

// Servers started as root give their work to an unprivileged user (Apache's
// workers, Squid refuses to serve as root): that user must read what is
// published and write the logs. The user, or nothing when not root.
inline std::optional<passwd> unprivileged_user_when_root(const char* name) {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* user = ::getpwnam(name);
  if (user == nullptr) throw std::runtime_error(std::string("no user ") + name + " to run the server as");
  return *user;
}

// Lets `user` traverse every folder from the root down to `folder`, and own
// `folder` itself when `owns` (for folders the server writes).
inline void open_to(const std::filesystem::path& folder, const passwd& user, bool owns) {
  namespace fs = std::filesystem;
  for (fs::path at = folder; !at.empty() && at != at.root_path(); at = at.parent_path()) {
    fs::permissions(at,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec | fs::perms::owner_read |
                        fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::add);
  }
  if (owns && ::chown(folder.c_str(), user.pw_uid, user.pw_gid) != 0) {
    throw std::runtime_error("could not hand " + folder.string() + " to " + user.pw_name);
  }
}

class ServerProcess {
 public:
  // What one attempt runs: the program's arguments for a port (after writing
  // its configuration), and extra environment variables.
  struct Launch {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // NAME=value, in place of the test's own
    std::filesystem::path output;          // takes its standard output and error
  };

  ServerProcess() = default;
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the server on a free port until it accepts connections there; a
  // server that exits first (most likely on a port taken meanwhile) is tried
  // again on another. Throws with `diagnosis()` when it never comes up.
  void start(const std::string& what, const std::function<Launch(int port)>& prepare,
             const std::function<std::string()>& diagnosis) {
    for (int attempt = 0; attempt < 5 && pid_ == 0; ++attempt) {
      const int port = free_loopback_port();
      launch(port, prepare(port));
    }
    if (pid_ == 0) throw std::runtime_error(what + " did not start: " + diagnosis());
  }

  int port() const { return port_; }

  // Ends the server and everything it started (its process group), and reaps it.
  void stop() {
    if (pid_ == 0) return;
    ::kill(-pid_, SIGTERM);
    // A server that ignores the request to stop is ended after a while. The
    // leader stays unreaped meanwhile, so its id (the group's) can't be reused.
    bool ended = false;
    for (int wait = 0; wait < 1000 && !ended; ++wait) {
      siginfo_t info{};
      ended = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // What is left of its group (a cache process, workers) goes too.
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  void launch(int port, const Launch& launch) {
    // The test's environment, less the variables the launch sets itself (a
    // program may read the first of two).
    std::vector<std::string> environment = launch.environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view variable(*entry);
      const auto name = variable.substr(0, variable.find('=') + 1);
      const bool replaced = std::any_of(launch.environment.begin(), launch.environment.end(),
                                        [&](const std::string& own) { return own.starts_with(name); });
      if (!replaced) environment.emplace_back(variable);
    }
    std::vector<char*> argv, envp;
    for (const auto& argument : launch.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so its helpers end with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = launch.output.string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return;
    // Varnish compiles its configuration before it listens; give it time on a busy machine.
    for (int wait = 0; wait < 3000; ++wait) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return;
      if (loopback_port_accepts(port)) {
        pid_ = pid;
        port_ = port;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace tallemor::testing
