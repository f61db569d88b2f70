#include "http_client.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "output_file.h"
#include "range_headers.h"
#include "text.h"
#include "transfer.h"

namespace tallemor::http {

namespace {

constexpr long PARTIAL_CONTENT = 206;

std::optional<std::string> find_header(const detail::ResponseHead& head, std::string_view name) {
  for (const auto& [key, value] : head.headers) {
    if (ascii_lower(key) == name) return trim_whitespace(value);
  }
  return std::nullopt;
}

std::uint64_t announced_length(const detail::ResponseHead& head) {
  const auto value = find_header(head, "content-length");
  if (!value) return 0;
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  return error == std::errc() && end == value->data() + value->size() ? length : 0;
}

// The destination is opened only once a successful response starts its body,
// so an error status leaves an existing file untouched.
class FileSink : public detail::BodySink {
 public:
  FileSink(const std::filesystem::path& destination, DownloadState& state, bool asked_for_rest,
           const TransferProgress& progress)
      : destination_(destination), state_(state), asked_for_rest_(asked_for_rest), progress_(progress) {}

  void begin_response() override { error_body_.clear(); }

  void write(std::string_view chunk, const detail::ResponseHead& head) override {
    if (!detail::is_success(head.status)) {
      error_body_.append(chunk.substr(0, MAX_ERROR_BODY - std::min(MAX_ERROR_BODY, error_body_.size())));
      return;
    }
    if (!file_) open(head);
    detail::write_all(file_.get(), chunk, destination_);
    state_.received += chunk.size();
    if (progress_) progress_(state_.received, state_.total);
  }

  void finish(const detail::ResponseHead& head) {
    if (!file_) open(head);  // an empty body is still a file
    detail::close_checked(std::move(file_), destination_);
  }

  std::string take_error_body() { return std::move(error_body_); }

 private:
  void open(const detail::ResponseHead& head) {
    if (asked_for_rest_ && head.status == PARTIAL_CONTENT) {
      open_for_rest(head);
    } else {
      // The whole body: a first attempt, a server without ranges, or a body
      // that changed since the last attempt.
      state_.received = 0;
      state_.total = announced_length(head);
      const auto validator = body_validator(head.headers);
      state_.validator = validator ? validator->text : "";
      state_.validator_is_etag = validator && validator->is_etag;
      const BodyVersion version = body_version(head.headers);
      state_.etag = version.etag;
      state_.last_modified = version.last_modified;
      file_ = detail::open_for_writing(destination_);
    }
    // The pieces are large already; a stream buffer would only copy them once more.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
  }

  // Only the rest of the very body the file holds may be appended to it.
  void open_for_rest(const detail::ResponseHead& head) {
    const auto text = find_header(head, "content-range");
    const auto range = text ? parse_content_range(*text) : std::nullopt;
    // A server that ignores If-Range still shows the change in its strong
    // validator, which alone names the body (another host of it may date it
    // otherwise); without one (weak validators, no If-Range) both validators
    // must be as given before.
    const auto validator = body_validator(head.headers);
    const bool same_version = state_.validator.empty()
                                  ? http::same_version({state_.etag, state_.last_modified}, body_version(head.headers))
                                  : validator && validator->text == state_.validator;
    const bool same_body = range && range->first == state_.received &&
                           (state_.total == 0 || range->total == state_.total) && same_version;
    if (!same_body) {
      state_ = {};  // the next attempt starts from zero
      throw ConnectionFailure("The server sent another part of the file than the one asked for.");
    }
    state_.total = range->total;
    file_ = detail::open_for_appending(destination_);
  }

  const std::filesystem::path& destination_;
  DownloadState& state_;
  const bool asked_for_rest_;
  const TransferProgress& progress_;
  detail::FilePtr file_;
  std::string error_body_;
};

}  // namespace

void continue_download(const Request& request, const std::filesystem::path& destination, DownloadState& state,
                       const TransferProgress& progress) {
  Request attempt = request;
  attempt.method = "GET";
  const bool asked_for_rest = state.received > 0 && (!state.etag.empty() || !state.last_modified.empty());
  if (asked_for_rest) {
    if (state.total != 0 && state.received >= state.total) return;
    // As headers rather than libcurl's resuming (CURLOPT_RESUME_FROM_LARGE),
    // which fails on the whole body a changed version brings instead of
    // taking it.
    attempt.headers.emplace_back("Range", "bytes=" + std::to_string(state.received) + "-");
    // A weak validator may not go in If-Range; the answer's validators are compared instead.
    if (!state.validator.empty()) attempt.headers.emplace_back("If-Range", state.validator);
  }
  FileSink sink(destination, state, asked_for_rest, progress);
  detail::ResponseHead head = detail::run_transfer(attempt, sink);
  if (!detail::is_success(head.status)) {
    throw HttpStatusError(head.status, sink.take_error_body(), detail::status_error_message(head));
  }
  sink.finish(head);
}

void download_to_file(const std::string& url, const std::filesystem::path& destination,
                      std::chrono::milliseconds timeout, const TransferProgress& progress,
                      const CancelFlag* cancel) {
  Request request;
  request.url = url;
  request.timeout = timeout;
  request.cancel = cancel;
  DownloadState state;
  continue_download(request, destination, state, progress);
}

}  // namespace tallemor::http
