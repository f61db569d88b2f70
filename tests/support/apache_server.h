#pragma once
// Apache httpd (Debian package apache2) as a static file server on
// 127.0.0.1: one process in the foreground (-X) with a configuration of its
// own, its ServerRoot, pid file, mutexes and logs in the test's folder and only
// the modules it needs loaded, never the system's instance. It sends ETag and
// Last-Modified and honours Range and If-Range as deployed.
//
// Apache calls the ETag of a file changed within the last second weak (a
// second later the same tag comes without W/), and dates a file from the
// future with the time of the answer. With its clock frozen (libfaketime,
// Debian package libfaketime) at the second it started, a file dated to that
// second stays "changed this very second" for as long as a test needs: the
// weak ETag and a Last-Modified equal to Date on every answer, whatever the
// machine's speed.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server_process.h"

namespace tallemor::testing {

class ApacheServer {
 public:
  enum class Clock { Running, Frozen };

  explicit ApacheServer(const std::filesystem::path& folder, Clock clock = Clock::Running)
      : folder_(folder), now_(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())) {
    const auto program = installed_program({"/usr/sbin/apache2"}, "apache2");
    std::vector<std::string> environment;
    if (clock == Clock::Frozen) {
      frozen_ = true;
      const auto faketime = installed_program({"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                               "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1"},
                                              "libfaketime");
      // A time without "@" stands still; it is read in the zone TZ names. The
      // files' own times are left as they are (libfaketime shifts them too otherwise).
      const std::time_t at = std::chrono::system_clock::to_time_t(now_);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::gmtime(&at));
      environment = {"LD_PRELOAD=" + faketime.string(), std::string("FAKETIME=") + text, "TZ=UTC",
                     "NO_FAKE_STAT=1"};
    }
    for (const char* sub : {"www", "logs", "run"}) std::filesystem::create_directories(folder_ / sub);
    // As root its worker serves as www-data, which must reach the published files.
    const auto worker = unprivileged_user_when_root("www-data");
    if (worker) open_to(root(), *worker, false);
    const std::string user = worker ? "www-data" : current_user();
    process_.start(
        "apache2",
        [&](int port) {
          const std::string f = folder_.string();
          std::ofstream(folder_ / "httpd.conf")
              << "ServerRoot " << f << "\n"
              << "LoadModule mpm_event_module /usr/lib/apache2/modules/mod_mpm_event.so\n"
              << "LoadModule authz_core_module /usr/lib/apache2/modules/mod_authz_core.so\n"
              << "LoadModule mime_module /usr/lib/apache2/modules/mod_mime.so\n"
              << "TypesConfig /etc/mime.types\n"
              << "User " << user << "\nGroup #" << (worker ? worker->pw_gid : ::getegid()) << "\n"
              << "Listen 127.0.0.1:" << port << "\nServerName 127.0.0.1\n"
              << "PidFile " << f << "/run/httpd.pid\nDefaultRuntimeDir " << f << "/run\nMutex file:" << f << "/run\n"
              << "ErrorLog " << f << "/logs/error.log\n"
              << "LogFormat \"%r %>s %B\" sent\nCustomLog " << f << "/logs/access.log sent\n"
              << "DocumentRoot " << f << "/www\n<Directory " << f << "/www>\n  Require all granted\n</Directory>\n";
          return ServerProcess::Launch{
              {program.string(), "-X", "-f", (folder_ / "httpd.conf").string()}, environment, folder_ / "logs" / "output.log"};
        },
        [&] { return text_of(folder_ / "logs" / "output.log") + text_of(folder_ / "logs" / "error.log"); });
  }

  std::filesystem::path root() const { return folder_ / "www"; }
  int port() const { return process_.port(); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
  // Now as the server tells it: the second its clock stands at when frozen.
  std::chrono::system_clock::time_point now() const { return frozen_ ? now_ : std::chrono::system_clock::now(); }

 private:
  static std::string current_user() {
    const passwd* user = ::getpwuid(::geteuid());
    return user != nullptr ? user->pw_name : "#" + std::to_string(::geteuid());
  }

  std::filesystem::path folder_;
  std::chrono::system_clock::time_point now_;
  bool frozen_ = false;
  ServerProcess process_;
};

}  // namespace tallemor::testing
