#include "remote_access.h"

#include <algorithm>
#include <optional>

#include "text.h"
#include "transfer.h"

namespace tallemor {

namespace {

// Stops the ranged GET at its first body byte: only the headers are wanted,
// and a server that ignores the range would otherwise send the whole archive.
class HeadersOnly : public http::detail::BodySink {
 public:
  struct Enough {};
  void write(std::string_view, const http::detail::ResponseHead& head) override {
    head_ = head;
    throw Enough{};
  }
  const http::detail::ResponseHead& head() const { return head_; }

 private:
  http::detail::ResponseHead head_;
};

std::optional<std::vector<http::Header>> ask_head(const std::string& url, std::chrono::milliseconds timeout,
                                                  const http::CancelFlag* cancel) {
  http::Request request;
  request.method = "HEAD";
  request.url = url;
  request.timeout = timeout;
  request.cancel = cancel;
  try {
    return http::perform_checked(request).headers;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::vector<http::Header>> ask_first_byte(const std::string& url, std::chrono::milliseconds timeout,
                                                        const http::CancelFlag* cancel) {
  http::Request request;
  request.url = url;
  request.timeout = timeout;
  request.cancel = cancel;
  // Servers that refuse HEAD still describe the whole file in a one-byte answer.
  request.headers.emplace_back("Range", "bytes=0-0");
  HeadersOnly sink;
  http::detail::ResponseHead head;
  try {
    head = http::detail::run_transfer(request, sink);
  } catch (const HeadersOnly::Enough&) {
    head = sink.head();
  } catch (...) {
    return std::nullopt;
  }
  if (!http::detail::is_success(head.status)) return std::nullopt;
  return head.headers;
}

std::optional<std::string> find_header(const std::vector<http::Header>& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (ascii_lower(key) == ascii_lower(name)) return value;
  }
  return std::nullopt;
}

// Header values are bytes as the server sent them; the signature is kept as
// UTF-8 text in a marker file and must read back the same to ever match.
std::string header_or_empty(const std::vector<http::Header>& headers, std::string_view name) {
  return trim_whitespace(to_valid_utf8(find_header(headers, name).value_or("")));
}

}  // namespace

std::string archive_signature_from_headers(const std::vector<http::Header>& headers) {
  std::string etag = header_or_empty(headers, "ETag");
  std::string modified = header_or_empty(headers, "Last-Modified");
  std::string size = header_or_empty(headers, "Content-Length");
  // A ranged answer's own length is 1; the total follows the last "/" of Content-Range.
  if (auto range = find_header(headers, "Content-Range")) {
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
}

std::string _read_remote_archive_signature(const std::string& url, std::chrono::milliseconds timeout,
                                           const http::CancelFlag* cancel) {
  try {
    auto headers = ask_head(url, timeout, cancel);
    if (!headers) headers = ask_first_byte(url, timeout, cancel);
    if (!headers) return "";
    return archive_signature_from_headers(*headers);
  } catch (...) {
    // Asking is best effort: no answer means "unknown", never a failure.
    return "";
  }
}

}  // namespace tallemor
