#pragma once
// A real HTTP server on 127.0.0.1 for one test, on a port of its own.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tallemor::testing {

class LocalServer {
 public:
  LocalServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Recorded before the handler runs, so a request is listed by the time its answer arrives.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard lock(mutex_);
      requests_.push_back(request.method + " " + request.path);
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~LocalServer() {
    release_stalls();
    if (thread_.joinable()) {
      // stop() only takes effect once the server is listening.
      while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      server_.stop();
      thread_.join();
    }
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Register routes on it before start().
  httplib::Server& routes() { return server_; }
  void start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

  // "METHOD /path" of every request received, in order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Blocks a handler for up to `limit`, or until the test ends.
  void stall(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, limit, [this] { return stalls_released_; });
  }
  void release_stalls() {
    {
      std::lock_guard lock(mutex_);
      stalls_released_ = true;
    }
    released_.notify_all();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stalls_released_ = false;
  std::vector<std::string> requests_;
};

}  // namespace tallemor::testing
