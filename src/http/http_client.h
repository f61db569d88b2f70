#pragma once
// Thin HTTP layer over libcurl shared by the account client and the updater.
// Every request carries User-Agent "TallemorLauncher/1.0", follows redirects,
// verifies TLS certificates and honours the environment's proxy settings.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"  // ConnectionFailure, HttpStatusError

namespace tallemor::http {

using Header = std::pair<std::string, std::string>;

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
};

// Performs the request and returns the final response whatever its status.
// Throws ConnectionFailure when the server can't be reached (name lookup,
// refused, TLS, time-out, connection lost mid-way); tallemor::Error for other
// transfer failures (an address libcurl can't use, a redirect loop); and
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
// std::filesystem::filesystem_error when the file can't be written.
void download_to_file(const std::string& url, const std::filesystem::path& destination,
                      std::chrono::milliseconds timeout, const TransferProgress& progress = {});

}  // namespace tallemor::http
