/*
 * Fetches a text or a file in one http call each, with the caller's time-out and no retries at
 * this level.
 */
#include "remote_access.h"

#include "text.h"

namespace tallemor {

std::string _read_text_from_url(const std::string& url, std::chrono::milliseconds timeout) {
  // Fields other than the address and time-out keep their defaults.
  http::Request request;
  request.url = url;
  request.timeout = timeout;
  return to_valid_utf8(http::perform_checked(request).body);
}

void _download_file(const std::string& url, const std::filesystem::path& destination, std::chrono::milliseconds timeout,
                    const http::TransferProgress& progress) {
  http::download_to_file(url, destination, timeout, progress);
}

}  // namespace tallemor
