/*
 * Serves the files below one folder over HTTP on the loopback address, optionally slowed to a
 * given rate. The constructor sets up the one GET handler, start() binds the port and then listens
 * on a thread of its own, and the destructor stops the server and joins that thread. For each
 * request the handler maps the path to a file, sets the headers and leaves the body to a provider
 * that httplib calls piece by piece.
 */
#include "folder_server.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <httplib.h>

namespace tallemor::update_server {

namespace {

constexpr std::size_t CHUNK_SIZE = 16 * 1024;

// The file a request path names: inside the root, regular, reached without "..".
std::filesystem::path file_for(const std::filesystem::path& root, const std::string& request_path) {
  // Joining an absolute path would replace the root, so the leading slash goes: a request for
  // "//etc/x" leaves "/etc/x", which becomes "etc/x" below the root.
  const std::filesystem::path relative = std::filesystem::path(request_path).relative_path();
  for (const auto& part : relative) {
    if (part == ".." || part == ".") return {};
  }
  std::error_code error;
  // canonical resolves symbolic links and fails when the file is missing.
  const auto file = std::filesystem::canonical(root / relative, error);
  if (error || !std::filesystem::is_regular_file(file, error)) return {};
  // A link inside the root may lead out of it. Its resolved path then starts with ".." relative to
  // the root, and the request gets a 404.
  const auto inside = file.lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") return {};
  return file;
}

// Whole seconds are all that an HTTP date can carry.
std::time_t seconds_since_epoch(std::filesystem::file_time_type time) {
  return std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(time)));
}

std::string http_date(std::time_t seconds) {
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

}  // namespace

// The root is made canonical because file_for compares resolved paths with it. This throws when
// the folder does not exist.
FolderServer::FolderServer(std::filesystem::path root, std::uint64_t bytes_per_second)
    : root_(std::filesystem::canonical(root)),
      bytes_per_second_(bytes_per_second),
      server_(std::make_unique<httplib::Server>()) {
  server_->Get(R"(/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
    const auto file = file_for(root_, request.matches[1]);
    if (file.empty()) {
      response.status = 404;
      response.set_content("Not found\n", "text/plain");
      return;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error) {
      response.status = 500;
      return;
    }
    const std::time_t seconds = seconds_since_epoch(modified);
    response.set_header("Last-Modified", http_date(seconds));
    // Built from size and time, so a 10-byte file changed at second 500 has the tag "10-500",
    // quotes included.
    response.set_header("ETag", "\"" + std::to_string(size) + "-" + std::to_string(seconds) + "\"");
    // One open file per answer, closed when the answer is done.
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    const std::uint64_t rate = bytes_per_second_;
    response.set_content_provider(
        static_cast<std::size_t>(size), "application/octet-stream",
        [in, rate](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::vector<char> chunk(std::min(length, CHUNK_SIZE));
          // Each call seeks to the offset it is given, so it does not depend on where the previous
          // one stopped.
          in->seekg(static_cast<std::streamoff>(offset));
          in->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
          // The file is shorter than the size already announced, so false breaks off the answer.
          if (in->gcount() <= 0) return false;
          if (rate > 0) {
            // The pause comes before each piece: 16384 bytes at 65536 bytes per second wait 250000
            // microseconds, a quarter of a second.
            std::this_thread::sleep_for(std::chrono::microseconds(chunk.size() * 1000000 / rate));
          }
          return sink.write(chunk.data(), static_cast<std::size_t>(in->gcount()));
        });
  });
}

FolderServer::~FolderServer() {
  // Must come before the join, which would otherwise wait for a listening loop that nothing ends.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

int FolderServer::start(int port) {
  // Port 0 lets the system choose a free one. Either way a failed bind gives -1, which the next
  // line turns into an exception before any thread starts.
  port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return port_;
}

// Blocks until the listening loop ends. The thread is then no longer joinable, so the destructor
// skips its own join.
void FolderServer::wait() {
  if (thread_.joinable()) thread_.join();
}

// Names the real port only after start() has succeeded.
std::string FolderServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace tallemor::update_server
