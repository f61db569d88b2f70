#pragma once
// A published build on 127.0.0.1: a version text and a ZIP archive (written
// with libzip), served by cpp-httplib. The archive can be held back half-way
// until the test lets it go, to look at the launcher while it downloads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <zip.h>

#include "local_http_server.h"
#include "temp_dir.h"

namespace tallemor::testing {

struct ArchiveMember {
  std::string name;
  std::string content;
};

// A real ZIP file; members stored uncompressed so the archive is as large as its content.
inline std::string zip_bytes(const std::vector<ArchiveMember>& members, const std::filesystem::path& scratch) {
  int code = 0;
  zip_t* archive = zip_open(scratch.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("zip_open failed: " + std::to_string(code));
  for (const auto& member : members) {
    zip_source_t* source = zip_source_buffer(archive, member.content.data(), member.content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add failed");
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("zip_close failed");
  }
  return read_file(scratch);
}

// Bytes that differ from chunk to chunk.
inline std::string patterned(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state & 0xFF);
  }
  return bytes;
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
      response.set_content_provider(
          archive_.size(), "application/zip",
          [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const std::size_t half = archive_.size() / 2;
            if (hold_half_way_ && offset >= half) {
              wait_until_released();
            }
            std::size_t chunk = std::min<std::size_t>(length, 16 * 1024);
            if (hold_half_way_ && offset < half) chunk = std::min(chunk, half - offset);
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
