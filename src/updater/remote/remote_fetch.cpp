/*
 * Fetches a capped text into memory, or a file onto disk. Both build their request first, with the
 * time-out and cancel flag in it, and then hand it to the http layer. The file download also runs
 * under ConnectionRetries and keeps its progress in a DownloadState.
 */
#include "remote_access.h"

#include "fresh_request.h"
#include "text.h"

namespace tallemor {

std::string _read_text_from_url(const std::string& url, std::chrono::milliseconds timeout,
                                const http::CancelFlag* cancel) {
  http::Request request = fresh_request(url, timeout, cancel);
  request.max_body = MAX_VERSION_TEXT;
  return to_valid_utf8(http::perform_checked(request).body);
}

http::DownloadState _download_file(const std::string& url, const std::filesystem::path& destination,
                                   const TransferPolicy& transfer, const http::TransferProgress& progress,
                                   const http::CancelFlag* cancel) {
  http::DownloadState state;
  _continue_download_file(url, destination, transfer, state, progress, cancel);
  return state;
}

void _continue_download_file(const std::string& url, const std::filesystem::path& destination,
                             const TransferPolicy& transfer, http::DownloadState& state,
                             const http::TransferProgress& progress, const http::CancelFlag* cancel) {
  const http::Request request = transfer.request(url, cancel);
  ConnectionRetries retries(transfer.retry, cancel);
  // Every attempt gets the same state by reference, so what one attempt recorded is there for the
  // next, and for the caller even if run throws.
  retries.run([&] { http::continue_download(request, destination, state, progress); });
}

}  // namespace tallemor
