/*
 * Fetches an archive's end and pieces by HTTP range requests, checking each answer's head before
 * any of its bytes are passed on. read_tail comes first and sets identity_, against which read
 * then compares position, total size and validators, unless the constructor was given an identity.
 * Both run single attempts through the shared retries, and the kind of exception thrown decides
 * what follows: a busy server or lost connection may be asked again, while an unusable answer ends
 * range reading.
 */
#include "archive_ranges.h"

#include <algorithm>
#include <optional>

#include "range_headers.h"
#include "retry_after.h"
#include "text.h"

namespace tallemor {

namespace {

constexpr long PARTIAL_CONTENT = 206;
constexpr long RANGE_NOT_SATISFIABLE = 416;
constexpr long TOO_MANY_REQUESTS = 429;

// `name` must be given in lower case, as only the received key is lowered. The first match wins.
std::optional<std::string> find_header(const http::detail::ResponseHead& head, std::string_view name) {
  for (const auto& [key, value] : head.headers) {
    if (ascii_lower(key) == name) return trim_whitespace(value);
  }
  return std::nullopt;
}

// Checks the answer before its first byte is used, and passes the bytes on.
class RangeSink : public http::detail::BodySink {
 public:
  using Check = std::function<void(const http::detail::ResponseHead&)>;
  RangeSink(Check check, std::function<void(std::string_view)> take) : check_(std::move(check)), take_(std::move(take)) {}

  // A new answer must pass the check again before its bytes are taken.
  void begin_response() override { checked_ = false; }
  void write(std::string_view chunk, const http::detail::ResponseHead& head) override {
    if (!checked_) {
      check_(head);
      checked_ = true;
    }
    received_ += chunk.size();
    take_(chunk);
  }
  void finish(const http::detail::ResponseHead& head) {
    // An answer without a body never reaches write(), so its head is checked here; skipping
    // finish() after a transfer would let it through unchecked.
    if (!checked_) check_(head);
  }
  std::uint64_t received() const { return received_; }

 private:
  Check check_;
  std::function<void(std::string_view)> take_;
  bool checked_ = false;
  std::uint64_t received_ = 0;
};

// The order of the tests decides the exception: 503 and 429 give ServerBusy, 404 gives
// HostRefusedRanges, and 416 or a 200 from a server that ignores ranges gives RangesUnusable.
http::ContentRange expect_partial_content(const http::detail::ResponseHead& head) {
  // A passing fault of a server or its CDN: asked again before giving up on ranges.
  if (head.status == TOO_MANY_REQUESTS || (head.status >= 500 && head.status <= 599)) {
    const auto asked = find_header(head, "retry-after");
    throw ServerBusy("the server answered a range request with status " + std::to_string(head.status),
                     asked ? parse_retry_after(*asked, std::chrono::system_clock::now()) : std::nullopt);
  }
  const std::string status = "the server answered a range request with status " + std::to_string(head.status);
  // 416: ranges it can't serve (one counted from the end, for some), not a fault of the host.
  if (head.status >= 400 && head.status != RANGE_NOT_SATISFIABLE) throw HostRefusedRanges(status);
  if (head.status != PARTIAL_CONTENT) throw RangesUnusable(status);
  auto text = find_header(head, "content-range");
  auto range = text ? http::parse_content_range(*text) : std::nullopt;
  if (!range) throw RangesUnusable("the server's Content-Range is missing or unreadable");
  return *range;
}

}  // namespace

// Until read_tail succeeds identity_.size is 0, which no range of real bytes can match, so a
// read() of one or more bytes made before it throws RangesUnusable.
ArchiveRanges::ArchiveRanges(std::string url, const TransferPolicy& policy, const http::CancelFlag* cancel)
    : url_(std::move(url)), policy_(policy), cancel_(cancel), retries_(policy.retry, cancel) {}

ArchiveRanges::ArchiveRanges(std::string url, const TransferPolicy& policy, ArchiveIdentity identity,
                             const http::CancelFlag* cancel)
    : url_(std::move(url)), policy_(policy), cancel_(cancel), retries_(policy.retry, cancel),
      identity_(std::move(identity)) {}

std::string ArchiveRanges::read_tail(std::uint64_t length) {
  // The end is small: a lost one is asked for again whole.
  std::string tail;
  retry_unless_busy_for_good([&] { tail = read_tail_once(length); });
  return tail;
}

void ArchiveRanges::read(std::uint64_t offset, std::uint64_t length, const std::function<void(std::string_view)>& take) {
  // Counts the bytes handed over across attempts, so a retry repeats none of them: for offset 100
  // and length 50, a connection lost after 20 bytes leads to a request for 30 bytes from 120.
  std::uint64_t done = 0;
  retry_unless_busy_for_good([&] {
    read_once(offset + done, length - done, [&](std::string_view bytes) {
      done += bytes.size();
      take(bytes);
    });
  });
}

void ArchiveRanges::retry_unless_busy_for_good(const std::function<void()>& attempt) {
  try {
    retries_.run(attempt);
  } catch (const ServerBusy& busy) {
    // The whole archive may still come from a server that keeps failing its ranges.
    throw HostRefusedRanges(busy.what());
  }
}

std::string ArchiveRanges::read_tail_once(std::uint64_t length) {
  http::Request request = policy_.request(url_, cancel_);
  // A suffix range: the last `length` bytes, asked for without knowing the total size.
  request.headers.emplace_back("Range", "bytes=-" + std::to_string(length));
  std::string tail;
  std::function<void(std::string_view)> take = [&](std::string_view chunk) {
    if (tail.size() + chunk.size() > length) throw RangesUnusable("the server sent more than the range asked for");
    tail.append(chunk);
  };
  RangeSink sink(
      [&](const http::detail::ResponseHead& head) {
        const http::ContentRange range = expect_partial_content(head);
        // With 300 bytes asked, a total of 1000 must start at 700, and a total of 200 must start
        // at 0 because the whole archive is the answer.
        const std::uint64_t expected_first = range.total > length ? range.total - length : 0;
        if (range.first != expected_first || range.last + 1 != range.total) {
          throw RangesUnusable("the server's Content-Range does not match the range asked for");
        }
        // Size alone can't tell a republished archive from the one first read.
        const http::BodyVersion version = http::body_version(head.headers);
        if (version.empty()) throw RangesUnusable("the server gave no validator for the archive");
        const auto strong = http::body_validator(head.headers);
        const bool named_by_etag = !version.etag.empty();
        // Set from the head, before the body is complete, so a retried attempt overwrites it and
        // the identity belongs to the answer whose bytes are returned.
        identity_ = {named_by_etag ? version.etag : version.last_modified, named_by_etag, range.total, version,
                     strong ? strong->text : ""};
      },
      take);
  const auto head = http::detail::run_transfer(connection_, request, sink);
  // Must precede the use of identity_.size below, which for an answer without a body is filled in
  // by this call.
  sink.finish(head);
  const std::uint64_t expected = std::min(length, identity_.size);
  if (tail.size() != expected) throw ConnectionFailure("The archive's end arrived incomplete.");
  return tail;
}

void ArchiveRanges::read_once(std::uint64_t offset, std::uint64_t length,
                              const std::function<void(std::string_view)>& take) {
  // Also reached on a retry when the connection failed after the last byte had arrived; without it
  // the range's end would fall before its start.
  if (length == 0) return;
  http::Request request = policy_.request(url_, cancel_);
  // Both ends are inclusive: offset 100 and length 50 ask for "bytes=100-149".
  request.headers.emplace_back("Range",
                               "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1));
  // If the archive has changed, a server that honours If-Range sends the whole new one with status
  // 200, which expect_partial_content rejects before a byte reaches `take`.
  if (!identity_.if_range.empty()) request.headers.emplace_back("If-Range", identity_.if_range);
  RangeSink sink(
      [&](const http::detail::ResponseHead& head) {
        const http::ContentRange range = expect_partial_content(head);
        if (range.first != offset || range.last != offset + length - 1 || range.total != identity_.size) {
          throw RangesUnusable("the server's Content-Range does not match the range asked for");
        }
        // Without If-Range, or from a server that ignores it, a change shows in the validators.
        if (!http::same_version(identity_.version, http::body_version(head.headers))) {
          throw RangesUnusable("the archive changed on the server");
        }
      },
      [&, received = std::uint64_t{0}](std::string_view chunk) mutable {
        // Tested before the chunk is passed on, so `take` never gets more than `length` bytes from
        // an attempt.
        if (received + chunk.size() > length) throw RangesUnusable("the server sent more than the range asked for");
        received += chunk.size();
        take(chunk);
      });
  const auto head = http::detail::run_transfer(connection_, request, sink);
  sink.finish(head);
  // Thrown as a lost connection, not as unusable ranges: the bytes that did arrive are counted in
  // read(), and another attempt needs just the rest.
  if (sink.received() != length) throw ConnectionFailure("A piece of the archive arrived incomplete.");
}

}  // namespace tallemor
