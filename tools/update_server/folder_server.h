#pragma once
// Serves the regular files below one folder over HTTP on 127.0.0.1: GET and
// HEAD with Content-Length, Last-Modified and ETag, so both the launcher's
// download and its archive signature have something to read. Optionally
// slowed down to a given rate, so a small archive's download can be watched.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tallemor::update_server {

class FolderServer {
 public:
  // `bytes_per_second` 0: as fast as the connection goes.
  FolderServer(std::filesystem::path root, std::uint64_t bytes_per_second);
  ~FolderServer();
  FolderServer(const FolderServer&) = delete;
  FolderServer& operator=(const FolderServer&) = delete;

  // Listens on 127.0.0.1:`port` (0: a free port); returns the port.
  int start(int port);
  // Blocks until the server stops.
  void wait();

  std::string base_url() const;

 private:
  std::filesystem::path root_;
  std::uint64_t bytes_per_second_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tallemor::update_server
