#include "remote_access.h"

#include <algorithm>
#include <optional>

#include "archive_ranges.h"
#include "fresh_request.h"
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
  http::Request request = fresh_request(url, timeout, cancel);
  request.method = "HEAD";
  try {
    return http::perform_checked(request).headers;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::vector<http::Header>> ask_first_byte(const std::string& url, std::chrono::milliseconds timeout,
                                                        const http::CancelFlag* cancel) {
  http::Request request = fresh_request(url, timeout, cancel);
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

struct SignatureParts {
  std::string etag;
  std::string modified;
  std::string size;
};

std::string signature_text(const SignatureParts& parts) {
  std::string signature;
  auto add = [&](std::string_view label, const std::string& value) {
    if (value.empty()) return;
    if (!signature.empty()) signature += '|';
    signature.append(label).append(value);
  };
  add("etag=", parts.etag);
  add("modified=", parts.modified);
  add("size=", parts.size);
  return signature;
}

// Read from the end: the size is digits and a date holds no "|", while an
// ETag may hold anything.
SignatureParts signature_parts(std::string_view text) {
  SignatureParts parts;
  auto take_last = [&](std::string_view label, std::string& part) {
    const auto bar = text.rfind('|');
    const std::size_t start = bar == std::string_view::npos ? 0 : bar + 1;
    if (!text.substr(start).starts_with(label)) return;
    part = text.substr(start + label.size());
    text = text.substr(0, bar == std::string_view::npos ? 0 : bar);
  };
  take_last("size=", parts.size);
  take_last("modified=", parts.modified);
  if (text.starts_with("etag=")) parts.etag = text.substr(5);
  return parts;
}

// Only what both tell counts: a HEAD and a GET may differ in the rest. A
// validator both give decides alone (some servers answer HEAD with a length
// of 0); the size only where neither validator is common. ETags compare
// weakly, as a compressing proxy marks its copy of the same file weak.
bool same_archive(const SignatureParts& a, const SignatureParts& b) {
  auto strong = [](std::string_view etag) { return etag.starts_with("W/") ? etag.substr(2) : etag; };
  if (!a.etag.empty() && !b.etag.empty()) return strong(a.etag) == strong(b.etag);
  if (!a.modified.empty() && !b.modified.empty()) return a.modified == b.modified;
  return a.size.empty() || b.size.empty() || a.size == b.size;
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

  return signature_text({etag, modified, size});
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

std::string installed_archive_signature(const std::string& announced, const ArchiveIdentity& applied) {
  // Written as archive_signature_from_headers writes a header's value.
  const std::string validator = trim_whitespace(to_valid_utf8(applied.validator));
  SignatureParts received;
  (applied.validator_is_etag ? received.etag : received.modified) = validator;
  if (applied.size > 0) received.size = std::to_string(applied.size);
  return same_archive(signature_parts(announced), received) ? announced : signature_text(received);
}

}  // namespace tallemor
