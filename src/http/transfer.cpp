#include "transfer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <thread>

#include "curl_handles.h"
#include "defaults.h"
#include "errors.h"
#include "redirect_rules.h"
#include "status_text.h"
#include "system_proxy.h"
#include "text.h"

namespace tallemor::http::detail {

namespace {

constexpr long MAX_REDIRECTS = 10;

// Bodies arrive in pieces of up to this size: large pieces keep the cost per
// piece (callbacks, system calls for writing) small on fast links.
constexpr long RECEIVE_BUFFER_SIZE = 512 * 1024;

// A limited transfer reads in pieces of about a sixteenth of a second's
// worth: libcurl holds back only between pieces, and one large piece at the
// start would carry the average well over the limit on a short transfer.
long receive_buffer_size(std::uint64_t max_receive_speed) {
  constexpr std::uint64_t SMALLEST = 16 * 1024;
  if (max_receive_speed == 0) return RECEIVE_BUFFER_SIZE;
  return static_cast<long>(
      std::clamp<std::uint64_t>(max_receive_speed / 16, SMALLEST, static_cast<std::uint64_t>(RECEIVE_BUFFER_SIZE)));
}

// The longest time-out honoured (about 292 years): the stall check compares it
// with the steady clock's nanosecond count, and anything longer would overflow.
constexpr std::int64_t MAX_TIMEOUT_MS =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::duration::max()).count();

struct TransferContext {
  BodySink* sink = nullptr;
  ResponseHead head;
  std::exception_ptr failure;  // thrown inside a callback, rethrown after the transfer

  // No-progress limit: the transfer is abandoned once no byte has moved in
  // either direction for this long.
  std::chrono::milliseconds stall_limit{0};
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  curl_off_t last_received = 0;
  curl_off_t last_sent = 0;
  bool stalled = false;
  // When the whole exchange must be over (time_point::max(): no limit).
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  bool past_deadline = false;
  const CancelFlag* cancel = nullptr;
  bool cancelled = false;
  // The body's pace under a receive limit (0: none): bytes received since
  // the first one, and when that one came.
  std::uint64_t max_receive_speed = 0;
  std::uint64_t paced_bytes = 0;
  std::chrono::steady_clock::time_point pace_start;
};

// How often a transfer held back to its limit looks at the cancel flag.
constexpr std::chrono::milliseconds CANCEL_POLL{100};

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_followed_redirect(const ResponseHead& head) {
  if (!is_redirect_status(head.status)) return false;
  return std::any_of(head.headers.begin(), head.headers.end(),
                     [](const Header& header) { return ascii_lower(header.first) == "location"; });
}

std::string_view strip_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string trim_spaces_tabs(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// "HTTP/1.1 404 Not Found" starts a new response: headers of earlier
// (interim, redirect, proxy) responses are dropped.
void take_status_line(TransferContext& context, std::string_view line) {
  context.head = ResponseHead{};
  auto space = line.find(' ');
  if (space == std::string_view::npos) return;
  std::string_view rest = line.substr(space + 1);
  auto code_end = rest.find(' ');
  std::string_view code = rest.substr(0, code_end);
  long status = 0;
  std::from_chars(code.data(), code.data() + code.size(), status);
  context.head.status = status;
  if (code_end != std::string_view::npos) {
    context.head.reason = trim_spaces_tabs(rest.substr(code_end + 1));
  }
  context.sink->begin_response();
}

}  // namespace

void add_header_line(std::vector<Header>& headers, std::string_view line) {
  if (line.empty()) return;
  if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
    // An obsolete folded continuation line belongs to the header before it.
    headers.back().second += ' ' + trim_spaces_tabs(line);
    return;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  headers.emplace_back(trim_spaces_tabs(line.substr(0, colon)), trim_spaces_tabs(line.substr(colon + 1)));
}

namespace {

void take_header_line(TransferContext& context, std::string_view line) {
  line = strip_line_end(line);
  if (line.empty()) return;  // end of a header block
  if (line.substr(0, 5) == "HTTP/") {
    take_status_line(context, line);
    return;
  }
  add_header_line(context.head.headers, line);
}

extern "C" size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& context = *static_cast<TransferContext*>(user);
  const size_t length = size * count;
  try {
    take_header_line(context, std::string_view(data, length));
  } catch (...) {
    context.failure = std::current_exception();
    return 0;
  }
  return length;
}

// Holds the body back to the receive limit. libcurl's own limit judges an
// average over seconds and lets a body that fits in the socket's buffers in
// at once, so each piece also waits here until the limit allows the bytes
// received so far. False once the transfer is cancelled meanwhile.
bool keep_pace(TransferContext& context, size_t length) {
  auto now = std::chrono::steady_clock::now();
  if (context.paced_bytes == 0) context.pace_start = now;
  context.paced_bytes += length;
  const std::chrono::duration<double> allowed(static_cast<double>(context.paced_bytes) /
                                              static_cast<double>(context.max_receive_speed));
  const auto due = context.pace_start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(allowed);
  while (now < due) {
    if (context.cancel != nullptr && context.cancel->load()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(CANCEL_POLL, due - now));
    now = std::chrono::steady_clock::now();
  }
  return true;
}

extern "C" size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& context = *static_cast<TransferContext*>(user);
  const size_t length = size * count;
  // Redirects are followed by hand; their bodies are nobody's business.
  if (is_followed_redirect(context.head)) return length;
  try {
    context.sink->write(std::string_view(data, length), context.head);
  } catch (...) {
    context.failure = std::current_exception();
    return 0;  // anything but `length` makes libcurl stop with a write error
  }
  if (context.max_receive_speed > 0 && !keep_pace(context, length)) {
    context.cancelled = true;
    return 0;
  }
  return length;
}

// libcurl calls this often while data moves and about once a second while it
// waits. CURLOPT_LOW_SPEED_TIME would judge an average over a window of
// several seconds, so a request body sent just before the server fell silent
// would hide the silence; counting from the last byte moved is exact.
extern "C" int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& context = *static_cast<TransferContext*>(user);
  if (context.cancel != nullptr && context.cancel->load()) {
    context.cancelled = true;
    return 1;  // abort the transfer
  }
  const auto now = std::chrono::steady_clock::now();
  if (now >= context.deadline) {
    context.past_deadline = true;
    return 1;  // abort the transfer
  }
  if (received != context.last_received || sent != context.last_sent) {
    context.last_received = received;
    context.last_sent = sent;
    context.last_progress = now;
    return 0;
  }
  if (now - context.last_progress >= context.stall_limit) {
    context.stalled = true;
    return 1;  // abort the transfer
  }
  return 0;
}

bool is_connection_failure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

void check_header_text(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos) {
    throw std::invalid_argument("HTTP header text must not contain line breaks");
  }
}

// libcurl takes time-outs as long; clamp so a huge configured value stays huge.
long clamp_to_long(std::int64_t value) {
  return static_cast<long>(std::clamp<std::int64_t>(value, 1, LONG_MAX));
}

template <typename Value>
void set_option(CURL* handle, CURLoption option, Value value) {
  if (CURLcode code = curl().easy_setopt(handle, option, value); code != CURLE_OK) {
    throw Error(std::string("Could not set up the HTTP request: ") + curl().easy_strerror(code));
  }
}

}  // namespace

std::string status_error_message(const ResponseHead& head) {
  std::string reason = head.reason.empty() ? standard_reason_phrase(head.status) : head.reason;
  return "HTTP Error " + std::to_string(head.status) + ": " + reason;
}

Connection::Connection() : handle_(make_easy_handle().release()) {}

Connection::~Connection() { curl().easy_cleanup(static_cast<CURL*>(handle_)); }

ResponseHead run_transfer(const Request& request, BodySink& sink) {
  Connection connection;
  return run_transfer(connection, request, sink);
}

namespace {

// One exchange with one address, redirects not followed.
ResponseHead perform_once(CURL* handle, const Request& request, const std::string& method, const std::string& url,
                          std::chrono::steady_clock::time_point deadline, BodySink& sink, std::string& redirect_to) {
  // Forgets the previous request's options but keeps its open connection.
  curl().easy_reset(handle);
  TransferContext context;
  context.sink = &sink;
  context.deadline = deadline;
  context.cancel = request.cancel;
  context.max_receive_speed = request.max_receive_speed;
  char error_text[CURL_ERROR_SIZE] = {};

  HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    check_header_text(name);
    check_header_text(value);
    headers.append(name + ": " + value);
  }
  if (method == "POST") {
    headers.append("Expect:");  // send the body at once, without a 100-continue round trip
  }

  const std::string user_agent(USER_AGENT);
  set_option(handle, CURLOPT_URL, url.c_str());
  set_option(handle, CURLOPT_USERAGENT, user_agent.c_str());
  set_option(handle, CURLOPT_HTTPHEADER, headers.get());
  set_option(handle, CURLOPT_ERRORBUFFER, error_text);
  set_option(handle, CURLOPT_NOSIGNAL, 1L);
  set_option(handle, CURLOPT_BUFFERSIZE, receive_buffer_size(request.max_receive_speed));
  if (request.max_receive_speed > 0) {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max());
    set_option(handle, CURLOPT_MAX_RECV_SPEED_LARGE,
               static_cast<curl_off_t>(std::min(request.max_receive_speed, most)));
  }
  // Redirects are followed by run_transfer, which checks each target first.
  set_option(handle, CURLOPT_FOLLOWLOCATION, 0L);
  set_option(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Certificates are always verified; these are libcurl's defaults, stated so
  // that no later change can switch them off unnoticed.
  set_option(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  apply_platform_tls_options(handle);
  // Decided for this address alone: a redirect to another host may take
  // another route (or none), as it would in a browser.
  apply_system_proxy(handle, url);

  // The time-out bounds connecting (name lookup and TLS included) and each
  // wait for data: a transfer that moves no byte for that long is abandoned.
  const std::int64_t timeout_ms = std::clamp<std::int64_t>(request.timeout.count(), 1, MAX_TIMEOUT_MS);
  set_option(handle, CURLOPT_CONNECTTIMEOUT_MS, clamp_to_long(timeout_ms));
  context.stall_limit = std::chrono::milliseconds(timeout_ms);
  set_option(handle, CURLOPT_NOPROGRESS, 0L);
  set_option(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
  set_option(handle, CURLOPT_XFERINFODATA, &context);

  if (method == "HEAD") {
    set_option(handle, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    set_option(handle, CURLOPT_POST, 1L);
    set_option(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set_option(handle, CURLOPT_POSTFIELDS, request.body.data());
  }

  set_option(handle, CURLOPT_HEADERFUNCTION, &on_header);
  set_option(handle, CURLOPT_HEADERDATA, &context);
  set_option(handle, CURLOPT_WRITEFUNCTION, &on_body);
  set_option(handle, CURLOPT_WRITEDATA, &context);

  if (request.cancel != nullptr && request.cancel->load()) throw Cancelled();
  context.last_progress = std::chrono::steady_clock::now();
  const CURLcode code = curl().easy_perform(handle);
  if (context.failure) {
    std::rethrow_exception(context.failure);
  }
  if (context.cancelled) {
    throw Cancelled();
  }
  if (code == CURLE_ABORTED_BY_CALLBACK && context.past_deadline) {
    throw ConnectionFailure("Timed out: no complete answer within " + std::to_string(request.deadline.count()) + " ms");
  }
  if (code == CURLE_ABORTED_BY_CALLBACK && context.stalled) {
    throw ConnectionFailure("Timed out: no data moved for " + std::to_string(timeout_ms) + " ms");
  }
  if (code != CURLE_OK) {
    std::string message = error_text[0] != '\0' ? std::string(error_text) : curl().easy_strerror(code);
    if (is_connection_failure(code)) {
      throw ConnectionFailure(message);
    }
    throw Error(message);
  }
  long status = 0;
  curl().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 0) context.head.status = status;
  redirect_to.clear();
  if (is_redirect_status(context.head.status)) {
    char* location = nullptr;
    if (curl().easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
      redirect_to = location;
    }
  }
  return std::move(context.head);
}

}  // namespace

ResponseHead run_transfer(Connection& connection, const Request& request, BodySink& sink) {
  if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
    throw std::invalid_argument("Unsupported HTTP method: " + request.method);
  }
  if (std::string refusal = refused_address(request.url); !refusal.empty()) throw Error(refusal);
  CURL* handle = static_cast<CURL*>(connection.handle());
  std::string method = request.method;
  std::string url = request.url;
  std::string redirect_to;
  auto deadline = std::chrono::steady_clock::time_point::max();
  if (request.deadline.count() > 0) {
    const auto now = std::chrono::steady_clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    deadline = request.deadline < room ? now + request.deadline : deadline;
  }
  for (long redirects = 0;; ++redirects) {
    ResponseHead head = perform_once(handle, request, method, url, deadline, sink, redirect_to);
    if (redirect_to.empty()) return head;
    if (redirects == MAX_REDIRECTS) {
      throw Error("Maximum (" + std::to_string(MAX_REDIRECTS) + ") redirects followed");
    }
    if (std::string refusal = refused_redirect(request.method, url, redirect_to); !refusal.empty()) throw Error(refusal);
    method = method_after_redirect(method, head.status);
    url = std::move(redirect_to);
  }
}

}  // namespace tallemor::http::detail
