#include "http_client.h"

#include "transfer.h"

namespace tallemor::http {

namespace {

class StringSink : public detail::BodySink {
 public:
  void begin_response() override { body.clear(); }
  void write(std::string_view chunk, const detail::ResponseHead&) override { body.append(chunk); }
  std::string body;
};

Response collect(const Request& request, detail::ResponseHead* head_out) {
  StringSink sink;
  detail::ResponseHead head = detail::run_transfer(request, sink);
  Response response;
  response.status = head.status;
  response.headers = head.headers;
  response.body = std::move(sink.body);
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
