#pragma once
// Thin HTTP layer over libcurl shared by the account client and the updater.
// Every request carries User-Agent "TallemorLauncher/1.0", follows redirects,
// verifies TLS certificates and honours the environment's proxy settings
// and, on Windows, the system's (see system_proxy.h).
// Only http and https are spoken, for the first request and every redirect;
// an https request is never redirected to http, and a POST never leaves its
// scheme, host and port (its body may carry a password).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"  // ConnectionFailure, HttpStatusError, Cancelled

namespace tallemor::http {

using Header = std::pair<std::string, std::string>;

// Set from any thread to stop the transfers that watch it; they throw
// Cancelled within about a second, even while the server sends nothing.
using CancelFlag = std::atomic<bool>;

// The most of an error page kept: enough to show what went wrong, without
// holding a large body that was never meant for us.
inline constexpr std::size_t MAX_ERROR_BODY = 64 * 1024;

struct Response {
  long status = 0;
  std::vector<Header> headers;  // of the final response, in arrival order
  std::string body;

  // First header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct Request {
  std::string method = "GET";  // GET, HEAD or POST
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // Applies to connecting and to each read (no progress for this long).
  std::chrono::milliseconds timeout{30000};
  // The longest successful body perform() accepts; a longer one fails the
  // request with tallemor::Error. 0: no limit. Error bodies are cut at
  // MAX_ERROR_BODY whatever this says.
  std::size_t max_body = 0;
  // The whole exchange, redirects included, must end within this; a server
  // that trickles a byte now and then would otherwise hold it for ever.
  // 0: no overall limit.
  std::chrono::milliseconds deadline{0};
  // Watched while the request runs; may be null.
  const CancelFlag* cancel = nullptr;
  // The most bytes per second the body may arrive at; 0: as fast as it comes.
  std::uint64_t max_receive_speed = 0;
};

// Performs the request and returns the final response whatever its status.
// Throws ConnectionFailure when the server can't be reached (name lookup,
// refused, TLS, time-out, connection lost mid-way); tallemor::Error for other
// transfer failures (an address libcurl can't use, a redirect loop, a
// redirect the rules above refuse, a body over max_body); Cancelled when the
// request's cancel flag was set; and
// std::invalid_argument for a method other than GET, HEAD or POST or a header
// holding a line break.
Response perform(const Request& request);

// Like perform(), but a final status outside 2xx throws HttpStatusError
// carrying the status and body, with the message "HTTP Error {status}: {reason}".
Response perform_checked(const Request& request);

// Called while a body streams in: bytes received so far and the total when
// the server announced one (0 when unknown).
using TransferProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// GETs `url` and streams the body into `destination` (created or truncated)
// in chunks. Throws ConnectionFailure, HttpStatusError, or
// std::filesystem::filesystem_error when the file can't be written, or
// Cancelled once `cancel` (may be null) is set.
void download_to_file(const std::string& url, const std::filesystem::path& destination,
                      std::chrono::milliseconds timeout, const TransferProgress& progress = {},
                      const CancelFlag* cancel = nullptr);

// How far a download into a file got, so a later attempt can go on from there.
struct DownloadState {
  std::uint64_t received = 0;  // bytes of the body in the file
  std::uint64_t total = 0;     // the body's size, when the server told it
  // The strong validator of the body (see body_validator), sent back in
  // If-Range; "" when the server gave none.
  std::string validator;
  bool validator_is_etag = false;
  // The body's ETag and Last-Modified as the server gave them, weak or not;
  // with neither a later attempt starts from zero.
  std::string etag;
  std::string last_modified;
};

// One attempt at downloading `request` (a GET) into `destination`, keeping
// `state` up to date as bytes arrive. With bytes received and a validator, it
// asks for the rest only (Range, with If-Range when the validator is strong)
// and appends them when the answer is those bytes of a body of the same size
// and the same ETag and Last-Modified; an answer with the whole body (the
// server ignores ranges, or the body changed) rewrites the file from the
// start. A first attempt creates or truncates the
// file. Progress counts the whole body. Throws like download_to_file; a lost
// connection leaves `state` saying how much of the body the file holds.
void continue_download(const Request& request, const std::filesystem::path& destination, DownloadState& state,
                       const TransferProgress& progress = {});

}  // namespace tallemor::http
