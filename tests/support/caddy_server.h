#pragma once
// Caddy 2 (Debian package caddy) as a static file server on 127.0.0.1:
// `caddy run` in the foreground with a Caddyfile of its own, its admin API
// off (no second port, no clash with another Caddy), automatic HTTPS off, and
// HOME, its configuration and data folders in the test's folder. It sends ETag
// and Last-Modified and honours Range and If-Range.

#include <filesystem>
#include <fstream>
#include <string>

#include "server_process.h"

namespace tallemor::testing {

class CaddyServer {
 public:
  explicit CaddyServer(const std::filesystem::path& folder) : folder_(folder) {
    const auto program = installed_program({"/usr/bin/caddy"}, "caddy");
    for (const char* sub : {"www", "logs", "home", "config", "data"}) {
      std::filesystem::create_directories(folder_ / sub);
    }
    process_.start(
        "caddy",
        [&](int port) {
          const std::string f = folder_.string();
          std::ofstream(folder_ / "Caddyfile")
              << "{\n  admin off\n  auto_https off\n  storage file_system " << f
              << "/data\n  servers {\n    protocols h1\n  }\n}\n"
              << "http://127.0.0.1:" << port << " {\n  bind 127.0.0.1\n  root * " << f
              << "/www\n  file_server\n  log {\n    output file " << f << "/logs/access.log\n  }\n}\n";
          return ServerProcess::Launch{
              {program.string(), "run", "--config", (folder_ / "Caddyfile").string(), "--adapter", "caddyfile"},
              {"HOME=" + f + "/home", "XDG_CONFIG_HOME=" + f + "/config", "XDG_DATA_HOME=" + f + "/data"},
              folder_ / "logs" / "output.log"};
        },
        [&] { return text_of(folder_ / "logs" / "output.log"); });
  }

  std::filesystem::path root() const { return folder_ / "www"; }
  int port() const { return process_.port(); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }

 private:
  std::filesystem::path folder_;
  ServerProcess process_;
};

}  // namespace tallemor::testing
