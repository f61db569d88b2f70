/*
 * Runs a transfer with the body gathered in memory and returns it with the status and headers.
 * Both entry points go through collect; perform hands back whatever status arrived, while
 * perform_checked throws when is_success rejects it.
 */
#include "http_client.h"

#include <algorithm>

#include "transfer.h"

namespace tallemor::http {

namespace {

class StringSink : public detail::BodySink {
 public:
  explicit StringSink(std::size_t max_body) : max_body_(max_body) {}
  void begin_response() override { body.clear(); }
  void write(std::string_view chunk, const detail::ResponseHead& head) override {
    if (!detail::is_success(head.status)) {
      // An error body is cut short, not refused: with 10 bytes of room left, a 50-byte chunk adds
      // 10 and later ones add nothing. The min keeps the unsigned subtraction from wrapping.
      body.append(chunk.substr(0, MAX_ERROR_BODY - std::min(MAX_ERROR_BODY, body.size())));
      return;
    }
    if (max_body_ != 0 && chunk.size() > max_body_ - body.size()) {
      throw Error("The answer is larger than the " + std::to_string(max_body_ / 1024) + " KiB expected.");
    }
    body.append(chunk);
  }
  std::string body;

 private:
  std::size_t max_body_;
};

Response collect(const Request& request, detail::ResponseHead* head_out) {
  StringSink sink(request.max_body);
  detail::ResponseHead head = detail::run_transfer(request, sink);
  Response response;
  response.status = head.status;
  response.headers = head.headers;
  response.body = std::move(sink.body);
  // Moved out last, because the status and headers above are still read from head.
  if (head_out) *head_out = std::move(head);
  return response;
}

}  // namespace

Response perform(const Request& request) { return collect(request, nullptr); }

Response perform_checked(const Request& request) {
  detail::ResponseHead head;
  Response response = collect(request, &head);
  if (!detail::is_success(response.status)) {
    throw HttpStatusError(response.status, std::move(response.body), detail::status_error_message(head));
  }
  return response;
}

}  // namespace tallemor::http
