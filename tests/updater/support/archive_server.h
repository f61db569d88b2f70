#pragma once
// A loopback server publishing a version text and an archive, whose answers to
// range requests each test chooses: honoured as a careful server does, ignored,
// or answered wrongly in the ways real servers and proxies get them wrong. It
// counts the archive bytes it sends, can swap the archive between two
// requests, can drop the connection in the middle of an answer or fall
// silent there, can answer range requests with a passing server error, and
// can describe another archive in its HEAD answers than its GETs send, as a
// stale cache does.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "local_server.h"

namespace tallemor::testing {

struct PublishedArchive {
  std::string bytes;
  std::string etag;      // sent as ETag when not empty
  std::string modified;  // sent as Last-Modified when not empty
  std::string date = {};  // sent as Date when not empty
};

enum class RangeAnswer {
  Honours,            // 206 for ranges; If-Range with another validator gets the whole archive
  IgnoresRanges,      // always 200 with the whole archive
  SlicedWith200,      // the asked bytes, but status 200
  IgnoresIfRange,     // 206 for ranges of whatever archive is current
  WrongContentRange,  // 206 with the asked bytes, but a Content-Range one byte off
  NoSuffixRanges,     // 416 for a range counted from the end (bytes=-N), other ranges honoured
};

class ArchiveServer {
 public:
  ArchiveServer() {
    server_.routes().Get("/version.txt", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      response.set_content(version_, "text/plain");
    });
    server_.routes().Get("/game.zip", [this](const httplib::Request& request, httplib::Response& response) {
      answer(request, response);
    });
    server_.start();
  }

  // Ends the stalled answers, so the server can stop.
  ~ArchiveServer() { stopping_ = true; }

  std::string url(std::string_view path) const { return server_.url(path); }

  // Range answers starting at `offset` send their head, then nothing, like
  // a server that stopped mid-answer.
  void stall_ranges_at(std::uint64_t offset) {
    std::lock_guard lock(mutex_);
    stall_at_ = offset;
  }
  // Whether a stalled answer has begun.
  bool stalling() const { return stalling_; }

  // The next `times` answers that would carry the archive's byte at `offset`
  // send what comes before it, then close the connection. Answers for the
  // archive's end are never cut.
  void cut_at(std::uint64_t offset, int times) {
    std::lock_guard lock(mutex_);
    cut_at_ = offset;
    cuts_left_ = times;
    cut_stalls_ = false;
  }
  // Like cut_at, but the answer then falls silent with its connection open,
  // as a server or proxy that hangs mid-answer: only the client's read
  // time-out ends it.
  void stall_at(std::uint64_t offset, int times) {
    std::lock_guard lock(mutex_);
    cut_at_ = offset;
    cuts_left_ = times;
    cut_stalls_ = true;
  }
  // At the next cut, `archive` replaces the one published.
  void publish_at_cut(PublishedArchive archive) {
    std::lock_guard lock(mutex_);
    at_cut_ = std::move(archive);
  }
  int cuts_left() const {
    std::lock_guard lock(mutex_);
    return cuts_left_;
  }

  void publish(std::string version, PublishedArchive archive) {
    std::lock_guard lock(mutex_);
    version_ = std::move(version);
    current_ = std::move(archive);
    next_.reset();
  }
  // Serves `archive` from the request after the next one on.
  void publish_after_next_request(PublishedArchive archive) {
    std::lock_guard lock(mutex_);
    next_ = std::move(archive);
  }
  // HEAD answers describe `archive` (none: the one published) while GETs
  // still send the one published.
  void describe_in_head(std::optional<PublishedArchive> archive) {
    std::lock_guard lock(mutex_);
    head_ = std::move(archive);
  }
  // After the first `first_served` range requests, the next `times` get
  // `status` with a Retry-After of `retry_after` (none when empty).
  void answer_ranges_busy(int first_served, int times, int status, std::string retry_after) {
    std::lock_guard lock(mutex_);
    busy_after_ = ranges_seen_ + first_served;
    busy_left_ = times;
    busy_status_ = status;
    retry_after_ = std::move(retry_after);
  }
  // The Range header of each range request answered busy.
  std::vector<std::string> busy_ranges() const {
    std::lock_guard lock(mutex_);
    return busy_ranges_;
  }
  // The If-Range of each range request for the archive since the last reset, "" where it had none.
  std::vector<std::string> if_ranges() const {
    std::lock_guard lock(mutex_);
    return if_ranges_;
  }
  // The Range of each range request for the archive since the last reset.
  std::vector<std::string> ranges_asked() const {
    std::lock_guard lock(mutex_);
    return ranges_asked_;
  }
  // GETs of the archive without a range: downloads of the whole archive.
  int whole_gets() const {
    std::lock_guard lock(mutex_);
    return whole_gets_;
  }
  // Every request for the archive, HEAD included, answered 503 while down.
  void set_down(bool down) {
    std::lock_guard lock(mutex_);
    down_ = down;
  }
  void set_answer(RangeAnswer answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
  }
  // Archive bytes sent since the last reset.
  std::uint64_t bytes_sent() const {
    std::lock_guard lock(mutex_);
    return bytes_sent_;
  }
  void reset_count() {
    std::lock_guard lock(mutex_);
    bytes_sent_ = 0;
    if_ranges_.clear();
    ranges_asked_.clear();
  }

 private:
  void answer(const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    // cpp-httplib would cut the body to the range whatever status is set; this
    // server does ranges itself, so it takes them out of the library's hands.
    auto& mutable_request = const_cast<httplib::Request&>(request);
    const auto ranges = mutable_request.ranges;
    mutable_request.ranges.clear();

    if (down_) {
      response.status = 503;
      response.set_content("down for maintenance", "text/plain");
      return;
    }
    if (request.method == "HEAD" && head_) {
      if (!head_->etag.empty()) response.set_header("ETag", head_->etag);
      if (!head_->modified.empty()) response.set_header("Last-Modified", head_->modified);
      response.set_content(head_->bytes, "application/zip");  // only its length goes out
      return;
    }
    if (request.method == "GET" && !request.has_header("Range")) ++whole_gets_;
    if (request.method == "GET" && request.has_header("Range") && ranges_seen_++ >= busy_after_ && busy_left_ > 0) {
      --busy_left_;
      busy_ranges_.push_back(request.get_header_value("Range"));
      response.status = busy_status_;
      if (!retry_after_.empty()) response.set_header("Retry-After", retry_after_);
      response.set_content("busy, try again later", "text/plain");
      return;
    }

    const PublishedArchive archive = current_;
    if (next_) {
      current_ = std::move(*next_);
      next_.reset();
    }
    if (!archive.etag.empty()) response.set_header("ETag", archive.etag);
    if (!archive.modified.empty()) response.set_header("Last-Modified", archive.modified);
    if (!archive.date.empty()) response.set_header("Date", archive.date);
    if (request.has_header("Range")) {
      ranges_asked_.push_back(request.get_header_value("Range"));
      if_ranges_.push_back(request.get_header_value("If-Range"));
    }

    const bool from_end = ranges.size() == 1 && ranges[0].first < 0;
    if (from_end && answer_ == RangeAnswer::NoSuffixRanges) {
      response.status = 416;
      return;
    }
    bool ranged = ranges.size() == 1 && answer_ != RangeAnswer::IgnoresRanges;
    const bool careful = answer_ == RangeAnswer::Honours || answer_ == RangeAnswer::NoSuffixRanges;
    if (ranged && careful && request.has_header("If-Range")) {
      const auto validator = request.get_header_value("If-Range");
      ranged = validator == archive.etag || validator == archive.modified;
    }
    const auto size = static_cast<std::int64_t>(archive.bytes.size());
    if (!ranged) {
      response.status = 200;
      if (from_end) {
        send(response, archive.bytes);
      } else {
        cut_or_send(response, 0, archive.bytes);
      }
      return;
    }
    std::int64_t first = ranges[0].first;
    std::int64_t last = ranges[0].second;
    if (first < 0) {
      first = std::max<std::int64_t>(0, size - last);
      last = size - 1;
    } else if (last < 0 || last >= size) {
      last = size - 1;
    }
    if (first >= size) {
      response.status = 416;
      return;
    }
    const std::int64_t shift = answer_ == RangeAnswer::WrongContentRange ? 1 : 0;
    response.status = answer_ == RangeAnswer::SlicedWith200 ? 200 : 206;
    response.set_header("Content-Range", "bytes " + std::to_string(first + shift) + "-" + std::to_string(last + shift) +
                                             "/" + std::to_string(size));
    if (stall_at_ && static_cast<std::uint64_t>(first) == *stall_at_) {
      response.set_content_provider(static_cast<std::size_t>(last - first + 1), "application/zip",
                                    [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      stalling_ = true;
                                      while (!stopping_ && sink.is_writable()) {
                                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                      }
                                      return false;
                                    });
      return;
    }
    const auto piece = archive.bytes.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
    if (from_end) {
      send(response, piece);
    } else {
      cut_or_send(response, static_cast<std::uint64_t>(first), piece);
    }
  }

  // Sends `body`, the archive's bytes from `first` on, unless a cut falls inside it.
  void cut_or_send(httplib::Response& response, std::uint64_t first, const std::string& body) {
    if (cuts_left_ == 0 || cut_at_ < first || cut_at_ >= first + body.size()) {
      send(response, body);
      return;
    }
    --cuts_left_;
    if (at_cut_) {
      current_ = std::move(*at_cut_);
      at_cut_.reset();
    }
    const auto before_cut = body.substr(0, static_cast<std::size_t>(cut_at_ - first));
    bytes_sent_ += before_cut.size();
    response.set_content_provider(body.size(), "application/zip",
                                  [this, before_cut, stalls = cut_stalls_](std::size_t offset, std::size_t,
                                                                           httplib::DataSink& sink) {
                                    if (offset < before_cut.size()) {
                                      return sink.write(before_cut.data() + offset, before_cut.size() - offset);
                                    }
                                    if (!stalls) return false;  // closes the connection
                                    stalling_ = true;
                                    while (!stopping_ && sink.is_writable()) {
                                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                    }
                                    return false;
                                  });
  }

  void send(httplib::Response& response, const std::string& body) {
    bytes_sent_ += body.size();
    response.set_content(body, "application/zip");
  }

  LocalServer server_;
  mutable std::mutex mutex_;
  std::string version_;
  PublishedArchive current_;
  std::optional<PublishedArchive> next_;
  RangeAnswer answer_ = RangeAnswer::Honours;
  std::uint64_t bytes_sent_ = 0;
  std::optional<std::uint64_t> stall_at_;
  std::uint64_t cut_at_ = 0;
  int cuts_left_ = 0;
  bool cut_stalls_ = false;
  std::optional<PublishedArchive> at_cut_;
  std::optional<PublishedArchive> head_;
  int ranges_seen_ = 0;
  int busy_after_ = 0;
  int busy_left_ = 0;
  int busy_status_ = 503;
  std::string retry_after_;
  std::vector<std::string> busy_ranges_;
  std::vector<std::string> if_ranges_;
  std::vector<std::string> ranges_asked_;
  int whole_gets_ = 0;
  bool down_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stalling_{false};
};

}  // namespace tallemor::testing
