#pragma once
// lighttpd (Debian package lighttpd) as a static file server on 127.0.0.1, in
// the foreground (-D) with a configuration, logs and upload folder of its own.
// It sends ETag and Last-Modified and honours Range and If-Range.

#include <filesystem>
#include <fstream>
#include <string>

#include "server_process.h"

namespace tallemor::testing {

class LighttpdServer {
 public:
  explicit LighttpdServer(const std::filesystem::path& folder) : folder_(folder) {
    const auto program = installed_program({"/usr/sbin/lighttpd"}, "lighttpd");
    for (const char* sub : {"www", "logs", "uploads"}) std::filesystem::create_directories(folder_ / sub);
    process_.start(
        "lighttpd",
        [&](int port) {
          const std::string f = folder_.string();
          // lighttpd keeps what it learnt of a file (and the file open) for
          // a second or two: a file replaced meanwhile is still served with
          // its old content, so a check made at once would find nothing new.
          // Deployed servers keep that cache; here it is off so each step
          // sees what was just published.
          // A file without a known type is served with no ETag and no
          // Last-Modified (lighttpd keeps clients from caching it), so the
          // archive could not be read in place: the types are named.
          std::ofstream(folder_ / "lighttpd.conf")
              << "server.document-root = \"" << f << "/www\"\n"
              << "server.bind = \"127.0.0.1\"\nserver.port = " << port << "\n"
              << "server.errorlog = \"" << f << "/logs/error.log\"\n"
              << "server.upload-dirs = (\"" << f << "/uploads\")\n"
              << "server.modules = (\"mod_accesslog\")\n"
              << "accesslog.filename = \"" << f << "/logs/access.log\"\naccesslog.format = \"%r %s %b\"\n"
              << "server.stat-cache-engine = \"disable\"\n"
              << "mimetype.assign = (\".zip\" => \"application/zip\", \".txt\" => \"text/plain\")\n";
          return ServerProcess::Launch{{program.string(), "-D", "-f", (folder_ / "lighttpd.conf").string()},
                                       {},
                                       folder_ / "logs" / "output.log"};
        },
        [&] { return text_of(folder_ / "logs" / "output.log") + text_of(folder_ / "logs" / "error.log"); });
  }

  std::filesystem::path root() const { return folder_ / "www"; }
  int port() const { return process_.port(); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }

 private:
  std::filesystem::path folder_;
  ServerProcess process_;
};

}  // namespace tallemor::testing
