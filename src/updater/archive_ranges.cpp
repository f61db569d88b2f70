/*
 * Reads pieces of a remote archive with HTTP range requests and makes sure that they all come from
 * the same archive. read_tail() learns the validator and total size from the first answer, and
 * read() holds each later answer to them. Both pass the body through a RangeSink, which judges the
 * headers before the first byte is handed on. An answer that doesn't fit the request raises
 * RangesUnusable, while one that merely ends too soon raises ConnectionFailure.
 */
#include "archive_ranges.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "text.h"

namespace tallemor {

namespace {

constexpr long PARTIAL_CONTENT = 206;

// Both ends are inclusive, as in the header: "bytes 0-99/1000" is 100 bytes.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
};

// Only the header's key is lowered, so `name` must be given in lower case. The first match wins.
std::optional<std::string> find_header(const http::detail::ResponseHead& head, std::string_view name) {
  for (const auto& [key, value] : head.headers) {
    if (ascii_lower(key) == name) return trim_whitespace(value);
  }
  return std::nullopt;
}

// The whole text must be one decimal number: "12x", " 12", an empty text and a value too large for
// 64 bits all fail.
bool read_number(std::string_view text, std::uint64_t& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// "bytes FIRST-LAST/TOTAL"; an unknown total ("*") is no use here.
std::optional<ContentRange> parse_content_range(std::string_view text) {
  constexpr std::string_view unit = "bytes ";
  if (text.substr(0, unit.size()) != unit) return std::nullopt;
  text.remove_prefix(unit.size());
  auto dash = text.find('-');
  auto slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  ContentRange range;
  // Since `last` is inclusive it must lie below the total: "bytes 0-99/100" passes and "bytes
  // 0-100/100" doesn't. Later arithmetic such as last + 1 relies on this.
  if (!read_number(text.substr(0, dash), range.first) || !read_number(text.substr(dash + 1, slash - dash - 1), range.last) ||
      !read_number(text.substr(slash + 1), range.total) || range.first > range.last || range.last >= range.total) {
    return std::nullopt;
  }
  return range;
}

// Checks the answer before its first byte is used, and passes the bytes on.
class RangeSink : public http::detail::BodySink {
 public:
  using Check = std::function<void(const http::detail::ResponseHead&)>;
  RangeSink(Check check, std::function<void(std::string_view)> take) : check_(std::move(check)), take_(std::move(take)) {}

  // Each response has its own headers, so a check passed by one must not cover the next.
  void begin_response() override { checked_ = false; }
  void write(std::string_view chunk, const http::detail::ResponseHead& head) override {
    if (!checked_) {
      check_(head);
      checked_ = true;
    }
    received_ += chunk.size();
    take_(chunk);
  }
  // To be called once the transfer is over: an answer without a body never reaches write(), and
  // its status and headers would go unchecked.
  void finish(const http::detail::ResponseHead& head) {
    if (!checked_) check_(head);
  }
  std::uint64_t received() const { return received_; }

 private:
  Check check_;
  std::function<void(std::string_view)> take_;
  bool checked_ = false;
  std::uint64_t received_ = 0;
};

ContentRange expect_partial_content(const http::detail::ResponseHead& head) {
  // A server that ignores the range answers 200 with the whole file; it is refused here before any
  // of that body is used.
  if (head.status != PARTIAL_CONTENT) {
    throw RangesUnusable("the server answered a range request with status " + std::to_string(head.status));
  }
  auto text = find_header(head, "content-range");
  auto range = text ? parse_content_range(*text) : std::nullopt;
  if (!range) throw RangesUnusable("the server's Content-Range is missing or unreadable");
  return *range;
}

}  // namespace

// Without a known identity, read_tail() must come before read(), which sends the validator and
// compares the total size.
ArchiveRanges::ArchiveRanges(std::string url, std::chrono::milliseconds timeout, const http::CancelFlag* cancel)
    : url_(std::move(url)), timeout_(timeout), cancel_(cancel) {}

// With the identity already known, read() can be used at once, and an archive that has changed
// since is refused.
ArchiveRanges::ArchiveRanges(std::string url, std::chrono::milliseconds timeout, ArchiveIdentity identity,
                             const http::CancelFlag* cancel)
    : url_(std::move(url)), timeout_(timeout), cancel_(cancel), identity_(std::move(identity)) {}

std::string ArchiveRanges::read_tail(std::uint64_t length) {
  http::Request request;
  request.url = url_;
  request.timeout = timeout_;
  request.cancel = cancel_;
  request.headers.emplace_back("Range", "bytes=-" + std::to_string(length));
  std::string tail;
  std::function<void(std::string_view)> take = [&](std::string_view chunk) {
    if (tail.size() + chunk.size() > length) throw RangesUnusable("the server sent more than the range asked for");
    tail.append(chunk);
  };
  RangeSink sink(
      [&](const http::detail::ResponseHead& head) {
        const ContentRange range = expect_partial_content(head);
        // For the last 100 bytes of 1000 the answer must be 900-999/1000; an archive of only 60
        // bytes is sent whole, as 0-59/60.
        const std::uint64_t expected_first = range.total > length ? range.total - length : 0;
        if (range.first != expected_first || range.last + 1 != range.total) {
          throw RangesUnusable("the server's Content-Range does not match the range asked for");
        }
        // A weak ETag may not be used with If-Range; the date then identifies the archive.
        auto etag = find_header(head, "etag");
        auto modified = find_header(head, "last-modified");
        if (etag && !etag->empty() && etag->substr(0, 2) != "W/") {
          identity_ = {*etag, true, range.total};
        } else if (modified && !modified->empty()) {
          identity_ = {*modified, false, range.total};
        } else {
          throw RangesUnusable("the server gave no validator for the archive");
        }
      },
      take);
  const auto head = http::detail::run_transfer(connection_, request, sink);
  sink.finish(head);
  // Read only after finish(), because the header check is what fills in identity_. An archive
  // shorter than `length` gives a tail of its full size, which is no error.
  const std::uint64_t expected = std::min(length, identity_.size);
  if (tail.size() != expected) throw ConnectionFailure("The archive's end arrived incomplete.");
  return tail;
}

// Hands the bytes to `take` as they arrive, so some may have been passed on before an error is
// thrown; the piece is complete only when this returns.
void ArchiveRanges::read(std::uint64_t offset, std::uint64_t length, const std::function<void(std::string_view)>& take) {
  // An empty range can't be written in the header: its inclusive end, offset + length - 1, would
  // lie before its start. With offset 100 and length 50 the request is "bytes=100-149".
  if (length == 0) return;
  http::Request request;
  request.url = url_;
  request.timeout = timeout_;
  request.cancel = cancel_;
  request.headers.emplace_back("Range",
                               "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1));
  // If the archive no longer matches the validator, the server sends it whole with status 200,
  // which the check below refuses.
  request.headers.emplace_back("If-Range", identity_.validator);
  RangeSink sink(
      [&](const http::detail::ResponseHead& head) {
        const ContentRange range = expect_partial_content(head);
        if (range.first != offset || range.last != offset + length - 1 || range.total != identity_.size) {
          throw RangesUnusable("the server's Content-Range does not match the range asked for");
        }
        // A server that ignores If-Range still shows the change in its validator.
        auto current = find_header(head, identity_.validator_is_etag ? "etag" : "last-modified");
        // An answer that leaves the validator out is accepted, as its range and total size have
        // already matched.
        if (current && *current != identity_.validator) throw RangesUnusable("the archive changed on the server");
      },
      [&, received = std::uint64_t{0}](std::string_view chunk) mutable {
        // Counted before the chunk is passed on, so `take` is not given more than `length` bytes,
        // even by a server that sends too many.
        if (received + chunk.size() > length) throw RangesUnusable("the server sent more than the range asked for");
        received += chunk.size();
        take(chunk);
      });
  const auto head = http::detail::run_transfer(connection_, request, sink);
  sink.finish(head);
  if (sink.received() != length) throw ConnectionFailure("A piece of the archive arrived incomplete.");
}

}  // namespace tallemor
