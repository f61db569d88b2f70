#pragma once
// nginx as a real static file server on 127.0.0.1, started as a child process
// with a private configuration, document root and logs in a folder of its own,
// and stopped with its owner. It sends ETag and Last-Modified and honours
// Range and If-Range as deployed servers do.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "server_process.h"

namespace tallemor::testing {

class NginxServer {
 public:
  // The nginx program, or nothing when it is not installed.
  static std::optional<std::filesystem::path> program() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
      if (std::filesystem::exists(candidate)) return std::filesystem::path(candidate);
    }
    return std::nullopt;
  }

  // Serves the files of `folder / "www"`, and the same files under "/whole/"
  // as a server without range support (whole files only); everything else it
  // writes stays in `folder` too.
  explicit NginxServer(const std::filesystem::path& folder) : folder_(folder) {
    for (const char* sub : {"www", "conf", "logs", "tmp"}) std::filesystem::create_directories(folder_ / sub);
    for (int attempt = 0; attempt < 5 && pid_ == 0; ++attempt) start(free_loopback_port());
    if (pid_ == 0) throw std::runtime_error("nginx did not start: " + error_log());
  }
  ~NginxServer() {
    if (pid_ != 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  std::filesystem::path root() const { return folder_ / "www"; }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Each request answered so far, one line each: the path, then its Range
  // header ("bytes=0-99,200-299") or "-"; written just after bytes_sent's log.
  std::filesystem::path ranges_log() const { return folder_ / "logs" / "ranges.log"; }

  // Body bytes sent for every request answered so far, from the access log.
  std::uint64_t bytes_sent() const {
    // A request is logged just after its last byte leaves; give the log a moment to settle.
    std::uint64_t total = 0;
    for (int settled = 0, round = 0; settled < 3 && round < 100; ++round) {
      const std::uint64_t now = sum_log();
      settled = now == total ? settled + 1 : 0;
      total = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return total;
  }

 private:
  void start(int port) {
    const std::string f = folder_.string();
    std::ofstream(folder_ / "conf" / "nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        << "error_log " << f << "/logs/error.log;\npid " << f << "/logs/nginx.pid;\n"
        << "events { worker_connections 64; }\nhttp {\n"
        << "  log_format bytes '$status $body_bytes_sent';\n  access_log " << f << "/logs/access.log bytes;\n"
        << "  log_format ranges '$uri $http_range';\n  access_log " << f << "/logs/ranges.log ranges;\n"
        << "  client_body_temp_path " << f << "/tmp/body;\n  proxy_temp_path " << f << "/tmp/proxy;\n"
        << "  fastcgi_temp_path " << f << "/tmp/fastcgi;\n  uwsgi_temp_path " << f << "/tmp/uwsgi;\n"
        << "  scgi_temp_path " << f << "/tmp/scgi;\n  sendfile on;\n"
        << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << f << "/www;\n"
        << "    location /whole/ { alias " << f << "/www/; max_ranges 0; }\n  }\n}\n";
    const std::string program_path = program()->string();
    const std::string config = (folder_ / "conf" / "nginx.conf").string();
    const std::string error_file = (folder_ / "logs" / "error.log").string();
    const char* argv[] = {program_path.c_str(), "-p", f.c_str(), "-c", config.c_str(), "-e", error_file.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return;
    for (int wait = 0; wait < 500; ++wait) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return;  // it gave up, most likely on a taken port
      if (loopback_port_accepts(port)) {
        pid_ = pid;
        port_ = port;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  std::uint64_t sum_log() const {
    std::ifstream log(folder_ / "logs" / "access.log");
    std::uint64_t total = 0;
    int status = 0;
    std::uint64_t bytes = 0;
    while (log >> status >> bytes) total += bytes;
    return total;
  }

  std::string error_log() const {
    std::ifstream log(folder_ / "logs" / "error.log");
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace tallemor::testing
