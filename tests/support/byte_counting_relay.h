#pragma once
// A TCP relay on 127.0.0.1 in front of a server's port that counts the bytes
// the server sends back (headers and bodies), whatever the server: what the
// launcher received, measured the same way for every server and proxy. It
// keeps the head of every request and answer it passes on, and can cut the
// server off after a given number of bytes, as a host that drops off the
// network mid-answer: its connections end there and new ones are reset.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http_heads.h"

namespace tallemor::testing {

class ByteCountingRelay {
 public:
  explicit ByteCountingRelay(int target_port) : target_port_(target_port) {
    if (::pipe(wake_) != 0) throw std::runtime_error("pipe failed");
    if (::pipe(cut_wake_) != 0) {
      ::close(wake_[0]);
      ::close(wake_[1]);
      throw std::runtime_error("pipe failed");
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      close_all();
      throw std::runtime_error("the relay could not listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~ByteCountingRelay() {
    const char stop = 1;
    (void)!::write(wake_[1], &stop, 1);
    acceptor_.join();
    for (auto& connection : connections_) connection.join();
    close_all();
  }
  ByteCountingRelay(const ByteCountingRelay&) = delete;
  ByteCountingRelay& operator=(const ByteCountingRelay&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Bytes the server sent back through the relay so far.
  std::uint64_t received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // Every request and answer passed on so far, heads only, in the order the answers began.
  std::vector<HttpExchange> exchanges() const {
    std::lock_guard lock(mutex_);
    return exchanges_;
  }

  // Passes on `more` bytes from the server, then ends every connection and
  // resets each new one: the host is gone.
  void cut_after(std::uint64_t more) {
    std::lock_guard lock(mutex_);
    allowance_ = more;
  }
  bool cut() const { return cut_; }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }

  void close_all() {
    if (listener_ >= 0) ::close(listener_);
    for (int* pipe : {wake_, cut_wake_}) {
      ::close(pipe[0]);
      ::close(pipe[1]);
    }
  }

  void accept_loop() {
    for (;;) {
      pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) continue;
      if (watched[1].revents != 0) return;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      if (cut_) {
        // Closed with a reset, as a host whose server is gone answers.
        const linger reset{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(client);
        continue;
      }
      connections_.emplace_back([this, client] { relay(client); });
    }
  }

  // Copies both ways until either side closes or the relay stops; what
  // travels from the server is counted before it is passed on.
  void relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(target_port_);
    HttpConnectionHeads heads;
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      char buffer[64 * 1024];
      for (bool open = true; open;) {
        pollfd watched[4] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}, {cut_wake_[0], POLLIN, 0}};
        if (::poll(watched, 4, -1) < 0) continue;
        if (watched[2].revents != 0 || watched[3].revents != 0) break;
        for (int side = 0; side < 2 && open; ++side) {
          if (watched[side].revents == 0) continue;
          const int from = side == 0 ? client : server;
          const int to = side == 0 ? server : client;
          const ssize_t got = ::read(from, buffer, sizeof buffer);
          if (got <= 0) {
            open = false;
            break;
          }
          std::size_t passed = static_cast<std::size_t>(got);
          if (from == server) {
            std::lock_guard lock(mutex_);
            if (passed > allowance_) passed = static_cast<std::size_t>(allowance_);
            if (allowance_ != UNLIMITED) allowance_ -= passed;
            received_ += passed;
            for (auto& exchange : heads.from_server({buffer, passed})) exchanges_.push_back(std::move(exchange));
          } else {
            heads.from_client({buffer, passed});
          }
          open = send_all(to, buffer, passed);
          if (passed < static_cast<std::size_t>(got)) {
            cut_ = true;
            const char now = 1;
            (void)!::write(cut_wake_[1], &now, 1);  // never read: it stays readable for every connection
            open = false;
          }
        }
      }
    }
    ::close(server);
    ::close(client);
  }

  static bool send_all(int to, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t sent = ::send(to, data, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  int target_port_;
  int port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int cut_wake_[2] = {-1, -1};
  static constexpr std::uint64_t UNLIMITED = std::numeric_limits<std::uint64_t>::max();
  mutable std::mutex mutex_;
  std::uint64_t received_ = 0;
  std::uint64_t allowance_ = UNLIMITED;
  std::vector<HttpExchange> exchanges_;
  std::atomic<bool> cut_{false};
  std::thread acceptor_;
  // Touched by the accepting thread only, until it has been joined.
  std::vector<std::thread> connections_;
};

}  // namespace tallemor::testing
