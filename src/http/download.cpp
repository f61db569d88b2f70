#include "http_client.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "output_file.h"
#include "text.h"
#include "transfer.h"

namespace tallemor::http {

namespace {

std::uint64_t announced_length(const detail::ResponseHead& head) {
  for (const auto& [name, value] : head.headers) {
    if (ascii_lower(name) == "content-length") {
      std::uint64_t length = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      return error == std::errc() && end == value.data() + value.size() ? length : 0;
    }
  }
  return 0;
}

// The destination is opened only once a successful response starts its body,
// so an error status leaves an existing file untouched.
class FileSink : public detail::BodySink {
 public:
  FileSink(const std::filesystem::path& destination, const TransferProgress& progress)
      : destination_(destination), progress_(progress) {}

  void begin_response() override { error_body_.clear(); }

  void write(std::string_view chunk, const detail::ResponseHead& head) override {
    if (!detail::is_success(head.status)) {
      error_body_.append(chunk.substr(0, MAX_ERROR_BODY - std::min(MAX_ERROR_BODY, error_body_.size())));
      return;
    }
    if (!file_) {
      file_ = detail::open_for_writing(destination_);
      // The pieces are large already; a stream buffer would only copy them once more.
      std::setvbuf(file_.get(), nullptr, _IONBF, 0);
      total_ = announced_length(head);
    }
    detail::write_all(file_.get(), chunk, destination_);
    received_ += chunk.size();
    if (progress_) progress_(received_, total_);
  }

  void finish() {
    if (!file_) file_ = detail::open_for_writing(destination_);  // an empty body is still a file
    detail::close_checked(std::move(file_), destination_);
  }

  std::string take_error_body() { return std::move(error_body_); }

 private:
  const std::filesystem::path& destination_;
  const TransferProgress& progress_;
  detail::FilePtr file_;
  std::string error_body_;
  std::uint64_t received_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace

void download_to_file(const std::string& url, const std::filesystem::path& destination,
                      std::chrono::milliseconds timeout, const TransferProgress& progress,
                      const CancelFlag* cancel) {
  Request request;
  request.method = "GET";
  request.url = url;
  request.timeout = timeout;
  request.cancel = cancel;
  FileSink sink(destination, progress);
  detail::ResponseHead head = detail::run_transfer(request, sink);
  if (!detail::is_success(head.status)) {
    throw HttpStatusError(head.status, sink.take_error_body(), detail::status_error_message(head));
  }
  sink.finish();
}

}  // namespace tallemor::http
