#include "remote_access.h"

#include <algorithm>
#include <optional>

#include "text.h"

namespace tallemor {

namespace {

std::optional<http::Response> ask(const std::string& url, std::chrono::milliseconds timeout, bool head) {
  http::Request request;
  request.url = url;
  request.timeout = timeout;
  if (head) {
    request.method = "HEAD";
  } else {
    // Servers that refuse HEAD still describe the whole file in a one-byte answer.
    request.headers.emplace_back("Range", "bytes=0-0");
  }
  try {
    return http::perform_checked(request);
  } catch (...) {
    return std::nullopt;
  }
}

std::string header_or_empty(const http::Response& response, std::string_view name) {
  return trim_whitespace(response.header(name).value_or(""));
}

}  // namespace

std::string _read_remote_archive_signature(const std::string& url, std::chrono::milliseconds timeout) {
  try {
    auto response = ask(url, timeout, true);
    if (!response) response = ask(url, timeout, false);
    if (!response) return "";

    std::string etag = header_or_empty(*response, "ETag");
    std::string modified = header_or_empty(*response, "Last-Modified");
    std::string size = header_or_empty(*response, "Content-Length");
    // A ranged answer's own length is 1; the total follows the last "/" of Content-Range.
    if (auto range = response->header("Content-Range")) {
      if (auto slash = range->rfind('/'); slash != std::string::npos) {
        std::string total = trim_whitespace(std::string_view(*range).substr(slash + 1));
        if (!total.empty() && std::all_of(total.begin(), total.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          size = total;
        }
      }
    }

    std::string signature;
    auto add = [&](std::string_view label, const std::string& value) {
      if (value.empty()) return;
      if (!signature.empty()) signature += '|';
      signature.append(label).append(value);
    };
    add("etag=", etag);
    add("modified=", modified);
    add("size=", size);
    return signature;
  } catch (...) {
    // Asking is best effort: no answer means "unknown", never a failure.
    return "";
  }
}

}  // namespace tallemor
