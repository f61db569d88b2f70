#pragma once
// Apache httpd (Debian package apache2) as a static file server on
// 127.0.0.1: one process in the foreground (-X) with a configuration of its
// own, its ServerRoot, pid file, mutexes and logs in the test's folder and only
// the modules it needs loaded, never the system's instance. It sends ETag and
// Last-Modified and honours Range and If-Range as deployed.

#include <filesystem>
#include <fstream>
#include <string>

#include "server_process.h"

namespace tallemor::testing {

class ApacheServer {
 public:
  explicit ApacheServer(const std::filesystem::path& folder) : folder_(folder) {
    const auto program = installed_program({"/usr/sbin/apache2"}, "apache2");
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
              {program.string(), "-X", "-f", (folder_ / "httpd.conf").string()}, {}, folder_ / "logs" / "output.log"};
        },
        [&] { return text_of(folder_ / "logs" / "output.log") + text_of(folder_ / "logs" / "error.log"); });
  }

  std::filesystem::path root() const { return folder_ / "www"; }
  int port() const { return process_.port(); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }

 private:
  static std::string current_user() {
    const passwd* user = ::getpwuid(::geteuid());
    return user != nullptr ? user->pw_name : "#" + std::to_string(::geteuid());
  }

  std::filesystem::path folder_;
  ServerProcess process_;
};

}  // namespace tallemor::testing
