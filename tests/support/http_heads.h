#pragma once
// Splits the bytes one HTTP/1.1 connection carries each way into messages
// and keeps each request's head with the head of the answer it got, bodies
// skipped (by Content-Length or chunk by chunk): what a relay shows of the
// exchanges it passes on, whatever the server.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallemor::testing {

struct HttpExchange {
  std::string request;   // request line and headers
  std::string response;  // status line and headers
};

// A header's value in a head, spaces around it taken off; nothing when absent.
inline std::optional<std::string> head_field(std::string_view head, std::string_view name) {
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos && at + 2 < head.size();) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon == name.size()) {
      bool same = true;
      for (std::size_t i = 0; i < colon && same; ++i) {
        same = (line[i] | 0x20) == (name[i] | 0x20);
      }
      if (same) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        return std::string(value);
      }
    }
    at = end;
  }
  return std::nullopt;
}

// The status of a response head ("HTTP/1.1 206 ..."), 0 when unreadable.
inline int head_status(std::string_view head) {
  const std::size_t space = head.find(' ');
  if (space == std::string_view::npos || space + 4 > head.size()) return 0;
  int status = 0;
  for (char c : head.substr(space + 1, 3)) status = c >= '0' && c <= '9' ? status * 10 + (c - '0') : -1000;
  return status > 0 ? status : 0;
}

// One direction of a connection.
class HttpMessageSplitter {
 public:
  // `bodyless` tells, for a head just read, that no body follows it (a
  // response to HEAD, a 1xx, 204 or 304).
  template <typename Bodyless, typename Take>
  void feed(std::string_view bytes, Bodyless bodyless, Take take_head) {
    while (!bytes.empty() && state_ != State::Unknown) {
      switch (state_) {
        case State::Head: {
          pending_.append(bytes);
          bytes = {};
          const std::size_t end = pending_.find("\r\n\r\n");
          if (end == std::string::npos) break;
          std::string head = pending_.substr(0, end + 4);
          bytes_left_over_ = pending_.substr(end + 4);
          pending_.clear();
          start_body(head, bodyless(head));
          take_head(std::move(head));
          left_over(bytes);
          break;
        }
        case State::Body: {
          const std::size_t used = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size()));
          remaining_ -= used;
          bytes.remove_prefix(used);
          if (remaining_ == 0) state_ = after_body_;
          break;
        }
        case State::ChunkSize:
        case State::Trailer: {
          const std::size_t end = bytes.find('\n');
          pending_.append(bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1));
          bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
          if (end == std::string_view::npos) break;
          const std::string line = pending_;
          pending_.clear();
          if (state_ == State::Trailer) {
            if (line == "\r\n" || line == "\n") state_ = State::Head;
            break;
          }
          const std::uint64_t size = std::stoull(line, nullptr, 16);
          if (size == 0) {
            state_ = State::Trailer;
          } else {
            remaining_ = size + 2;  // the chunk and its CRLF
            state_ = State::Body;
            after_body_ = State::ChunkSize;
          }
          break;
        }
        case State::Unknown:
          break;
      }
    }
  }

 private:
  enum class State { Head, Body, ChunkSize, Trailer, Unknown };

  void start_body(const std::string& head, bool bodyless) {
    after_body_ = State::Head;
    if (bodyless) {
      state_ = State::Head;
    } else if (const auto coding = head_field(head, "transfer-encoding"); coding && coding->find("chunked") != std::string::npos) {
      state_ = State::ChunkSize;
    } else if (const auto length = head_field(head, "content-length")) {
      remaining_ = std::stoull(*length);
      state_ = remaining_ == 0 ? State::Head : State::Body;
    } else if (head.starts_with("HTTP/")) {
      state_ = State::Unknown;  // a body that lasts until the connection closes
    } else {
      state_ = State::Head;  // a request without a body
    }
  }

  // Bytes read past a head go through the machine again.
  void left_over(std::string_view& bytes) {
    held_ = std::move(bytes_left_over_);
    bytes_left_over_.clear();
    bytes = held_;
  }

  State state_ = State::Head;
  State after_body_ = State::Head;
  std::uint64_t remaining_ = 0;
  std::string pending_;
  std::string bytes_left_over_;
  std::string held_;
};

// Both directions of one connection, pairing each answer with its request.
class HttpConnectionHeads {
 public:
  void from_client(std::string_view bytes) {
    requests_.feed(bytes, [](const std::string&) { return false; },
                   [this](std::string head) { waiting_.push_back(std::move(head)); });
  }
  // Returns the exchanges completed by these bytes.
  std::vector<HttpExchange> from_server(std::string_view bytes) {
    std::vector<HttpExchange> done;
    responses_.feed(
        bytes,
        [this](const std::string& head) {
          const int status = head_status(head);
          const bool to_head = !waiting_.empty() && waiting_.front().starts_with("HEAD ");
          return to_head || (status >= 100 && status < 200) || status == 204 || status == 304;
        },
        [&](std::string head) {
          const int status = head_status(head);
          if (status >= 100 && status < 200) return;
          std::string request;
          if (!waiting_.empty()) {
            request = std::move(waiting_.front());
            waiting_.erase(waiting_.begin());
          }
          done.push_back({std::move(request), std::move(head)});
        });
    return done;
  }

 private:
  HttpMessageSplitter requests_, responses_;
  std::vector<std::string> waiting_;
};

}  // namespace tallemor::testing
