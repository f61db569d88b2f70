#pragma once
// Squid (Debian package squid) as the player's HTTP proxy on 127.0.0.1:
// squid in the foreground (-N) with a configuration of its own, a memory
// cache only, its pid file and logs in the test's folder. Started as root it
// serves as the user proxy (Squid refuses to serve as root), which is then
// given its log and run folders. Each instance has a service name of its
// own, which names its shared memory segments: Squids started at once (or one
// left by another program) would otherwise refuse to share them.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "server_process.h"

namespace tallemor::testing {

class SquidProxy {
 public:
  explicit SquidProxy(const std::filesystem::path& folder)
      : folder_(folder), service_("tallemor" + std::to_string(::getpid()) + std::to_string(std::random_device()())) {
    const auto program = installed_program({"/usr/sbin/squid"}, "squid");
    for (const char* sub : {"logs", "run"}) std::filesystem::create_directories(folder_ / sub);
    const auto user = unprivileged_user_when_root("proxy");
    if (user) {
      open_to(folder_ / "logs", *user, true);
      open_to(folder_ / "run", *user, true);
    }
    process_.start(
        "squid",
        [&](int port) {
          const std::string f = folder_.string();
          std::ofstream config(folder_ / "squid.conf");
          config << "http_port 127.0.0.1:" << port << "\nvisible_hostname squid-under-test\n"
                 << "pid_filename " << f << "/run/squid.pid\ncoredump_dir " << f << "/run\n"
                 << "access_log stdio:" << f << "/logs/access.log\ncache_log " << f << "/logs/cache.log\n"
                 << "cache_store_log none\ncache_mem 64 MB\nmaximum_object_size_in_memory 16 MB\n"
                 // Names are never looked up (every address is 127.0.0.1); should one be, it stays on loopback.
                 << "dns_nameservers 127.0.0.1\n"
                 << "http_access allow localhost\nhttp_access deny all\nshutdown_lifetime 0 seconds\n";
          if (user) config << "cache_effective_user " << user->pw_name << "\n";
          return ServerProcess::Launch{
              {program.string(), "-N", "-n", service_, "-f", (folder_ / "squid.conf").string()},
              {},
              folder_ / "logs" / "output.log"};
        },
        [&] { return text_of(folder_ / "logs" / "output.log") + text_of(folder_ / "logs" / "cache.log"); });
  }
  ~SquidProxy() {
    process_.stop();
    // A Squid that had to be killed leaves its segments behind.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
      if (entry.path().filename().string().starts_with(service_ + "-")) std::filesystem::remove(entry.path(), ignored);
    }
  }
  SquidProxy(const SquidProxy&) = delete;
  SquidProxy& operator=(const SquidProxy&) = delete;

  int port() const { return process_.port(); }
  // The value of http_proxy that sends requests through it.
  std::string proxy_url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }

 private:
  std::filesystem::path folder_;
  std::string service_;
  ServerProcess process_;
};

}  // namespace tallemor::testing
