#pragma once
// An httplib server on 127.0.0.1 (or another loopback address) and a free port, serving from a background
// thread for the lifetime of the object. Add routes before start().

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace tallemor::testing {

class LocalHttpServer {
 public:
  LocalHttpServer() : server_(std::make_unique<httplib::Server>()) {}
  // An already built server, e.g. an httplib::SSLServer; `scheme` names it in url().
  LocalHttpServer(std::unique_ptr<httplib::Server> server, std::string scheme)
      : server_(std::move(server)), scheme_(std::move(scheme)) {}
  ~LocalHttpServer() { stop(); }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  httplib::Server& routes() { return *server_; }

  void start(std::string address = "127.0.0.1") {
    address_ = std::move(address);
    port_ = server_->bind_to_any_port(address_);
    if (port_ <= 0) throw std::runtime_error("test server could not bind to " + address_);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is only effective once the accept loop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const {
    return scheme_ + "://" + address_ + ":" + std::to_string(port_) + std::string(path);
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_ = "http";
  std::string address_ = "127.0.0.1";
  int port_ = 0;
  std::thread thread_;
};

// Holds requests in a handler until released, like a server that accepted a
// connection and then went quiet. Share it with the handler by shared_ptr and
// release it before stopping the server.
class RequestGate {
 public:
  void hold() {
    std::unique_lock lock(mutex_);
    released_cv_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
inline int unused_local_port() {
  LocalHttpServer probe;
  probe.start();
  const int port = probe.port();
  probe.stop();
  return port;
}

}  // namespace tallemor::testing
