#pragma once
// One libcurl transfer with the launcher's fixed policy (agent, redirects,
// TLS verification, time-outs); the body goes to a sink as it arrives.

#include <string>
#include <string_view>
#include <vector>

#include "http_client.h"

namespace tallemor::http::detail {

struct ResponseHead {
  long status = 0;
  std::string reason;           // as sent; "" when the status line had none
  std::vector<Header> headers;  // in arrival order
};

class BodySink {
 public:
  virtual ~BodySink() = default;
  // A new response started (an interim or redirect response came before it);
  // anything received so far belonged to an earlier one.
  virtual void begin_response() {}
  // A chunk of the body of the response described by `head`. May throw; the
  // transfer then stops and the exception reaches the caller of run_transfer.
  virtual void write(std::string_view chunk, const ResponseHead& head) = 0;
};

// Adds one header line of a response, without its line end, to `headers`: a
// "Name: value" line becomes a header (both trimmed of spaces and tabs), a line
// starting with a space or tab continues the header before it, anything else
// is ignored.
void add_header_line(std::vector<Header>& headers, std::string_view line);

// A libcurl handle kept across requests, so consecutive requests to one
// server reuse its connection instead of opening a new one each time.
class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  void* handle() const { return handle_; }

 private:
  void* handle_;
};

// Performs the request and returns the head of the final response. Throws
// ConnectionFailure when the server can't be reached or stops answering,
// tallemor::Error for other transfer failures (bad address, redirect loop),
// std::invalid_argument for a method other than GET, HEAD or POST or a header
// holding a line break.
ResponseHead run_transfer(const Request& request, BodySink& sink);
// The same on `connection`, which keeps its connection open for the next request.
ResponseHead run_transfer(Connection& connection, const Request& request, BodySink& sink);

// "HTTP Error {status}: {reason}", the reason falling back to the usual phrase.
std::string status_error_message(const ResponseHead& head);

// Whether the final status counts as success (2xx).
inline bool is_success(long status) { return status >= 200 && status < 300; }

}  // namespace tallemor::http::detail
