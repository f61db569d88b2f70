#pragma once
// A published build on 127.0.0.1: a version text and a ZIP archive (written
// with libzip), served by cpp-httplib. The archive can be held back half-way
// until the test lets it go, to look at the launcher while it downloads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "local_http_server.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace tallemor::testing {

// The bytes of a real ZIP file; members stored uncompressed so the archive is
// as large as its content.
inline std::string zip_bytes(std::vector<ZipEntry> members, const std::filesystem::path& scratch) {
  for (auto& member : members) member.stored = true;
  write_zip(scratch, members);
  return read_file(scratch);
}

class UpdatePublisher {
 public:
  UpdatePublisher(std::string version, std::string archive) : version_(std::move(version)), archive_(std::move(archive)) {
    server_.routes().Get("/version.txt", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      response.set_content(version_, "text/plain");
    });
    auto serve_archive = [this](const httplib::Request& request, httplib::Response& response) {
      ++requests_;
      if (request.method == "HEAD") {
        response.set_header("ETag", "\"build\"");
        response.set_header("Content-Length", std::to_string(archive_.size()));
        return;
      }
      // Only the download of the whole archive is held: the launcher's first
      // look at the archive's end (a range request) is answered at once.
      const bool hold = hold_half_way_ && !request.has_header("Range");
      response.set_content_provider(
          archive_.size(), "application/zip",
          [this, hold](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::size_t half = archive_.size() / 2;
            if (hold && offset >= half) {
              wait_until_released();
            }
            std::size_t chunk = std::min<std::size_t>(length, 16 * 1024);
            if (hold && offset < half) chunk = std::min(chunk, half - offset);
            sink.write(archive_.data() + offset, chunk);
            return true;
          });
    };
    server_.routes().Get("/game.zip", serve_archive);
    server_.start();
  }

  ~UpdatePublisher() {
    release();
    server_.stop();
  }

  // The first half of the archive goes out, the rest after release().
  void hold_half_way() { hold_half_way_ = true; }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_changed_.notify_all();
  }

  // The properties of an installation that updates from here.
  std::string properties() const {
    return "versionFileUrl=" + server_.url("/version.txt") + "\ngameArchiveUrl=" + server_.url("/game.zip") +
           "\nconnectTimeout=5000\nreadTimeout=20000\n";
  }

  int requests() const { return requests_; }
  std::size_t archive_size() const { return archive_.size(); }

 private:
  void wait_until_released() {
    std::unique_lock lock(mutex_);
    // A deadline only against a test that never lets go.
    released_changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
  }

  std::string version_;
  std::string archive_;
  std::atomic<bool> hold_half_way_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
  LocalHttpServer server_;
};

}  // namespace tallemor::testing
