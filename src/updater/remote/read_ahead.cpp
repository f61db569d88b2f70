/*
 * Passes archive bytes from a fetching thread to a reader through a queue of pieces. The thread
 * runs fetch_all, whose put appends each piece and waits while the window is full; read copies
 * from the front piece and drops those it has passed, which makes room again. Both sides share
 * mutex_ and wait on changed_, so every change the other may be waiting for is followed by a
 * notify.
 */
#include "read_ahead.h"

#include <algorithm>
#include <cstring>

namespace tallemor {

namespace {

// Thrown by put to leave a transfer under way when the stream is being destroyed; fetch_all treats
// it as an ordinary end.
struct Stopped {};

constexpr std::chrono::milliseconds CANCEL_POLL{100};

}  // namespace

ReadAhead::ReadAhead(std::string url, const TransferPolicy& policy, ArchiveIdentity identity,
                     std::vector<ByteSpan> spans, std::size_t window, const http::CancelFlag* cancel)
    : spans_(std::move(spans)), window_(window), cancel_(cancel) {
  for (const auto& span : spans_) planned_ += span.length;
  // Set without the lock, as the thread doesn't run yet.
  if (!spans_.empty()) fetched_until_ = spans_.front().offset;
  thread_ = std::thread([this, url = std::move(url), policy, identity = std::move(identity)]() mutable {
    try {
      // The reader notices the player's skip (read() and the extraction watch
      // it) and then lets go of this stream, which abandons the transfer or
      // the pause before its retry.
      ArchiveRanges ranges(std::move(url), policy, std::move(identity), &abandoned_);
      fetch_all(ranges);
    } catch (...) {
      // Only setting up the connection can fail here; fetch_all keeps its own failures.
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      finished_ = true;
    }
    changed_.notify_all();
  });
}

ReadAhead::~ReadAhead() {
  // Both flags are needed: abandoned_ ends a transfer or a retry's pause, stopping_ wakes a put
  // that waits for room.
  abandoned_ = true;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAhead::fetch_all(ArchiveRanges& ranges) {
  try {
    for (const auto& span : spans_) {
      {
        std::lock_guard lock(mutex_);
        // Skips the gap between spans. With spans 0 to 100 and 300 to 400, holds_until(300) turns
        // true here, before the second span's first byte arrives.
        fetched_until_ = span.offset;
      }
      std::uint64_t at = span.offset;
      ranges.read(span.offset, span.length, [&](std::string_view bytes) {
        put(at, bytes);
        at += bytes.size();
      });
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
  } catch (const Stopped&) {
    std::lock_guard lock(mutex_);
    finished_ = true;
  } catch (...) {
    std::lock_guard lock(mutex_);
    failure_ = std::current_exception();
    finished_ = true;
  }
  changed_.notify_all();
}

void ReadAhead::put(std::uint64_t offset, std::string_view bytes) {
  std::unique_lock lock(mutex_);
  // Waits for some room, not for room for the whole piece, so a piece larger than the window can't
  // block for ever.
  changed_.wait(lock, [&] { return stopping_ || buffered_ < window_; });
  if (stopping_) throw Stopped{};
  pieces_.push_back({offset, std::string(bytes)});
  buffered_ += bytes.size();
  fetched_until_ = offset + bytes.size();
  received_ += bytes.size();
  lock.unlock();
  changed_.notify_all();
}

// Call with mutex_ held. Finds the last span starting at or before `offset`: with spans 0 to 100
// and 300 to 400, 350 falls in the second, while 200 lies past the end of the first and will not
// come.
bool ReadAhead::still_to_come(std::uint64_t offset) const {
  if (offset < fetched_until_) return false;
  auto span = std::upper_bound(spans_.begin(), spans_.end(), offset,
                               [](std::uint64_t value, const ByteSpan& s) { return value < s.offset; });
  if (span == spans_.begin()) return false;
  --span;
  return offset < span->end();
}

bool ReadAhead::holds_until(std::uint64_t end) const {
  std::lock_guard lock(mutex_);
  // An ended or failed fetch counts too, so the caller goes on to read and meets the failure
  // there.
  return finished_ || failure_ || fetched_until_ >= end;
}

std::size_t ReadAhead::read(std::uint64_t offset, char* buffer, std::size_t size) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!pieces_.empty() && offset < pieces_.front().offset) return 0;  // passed already, or a gap
    bool dropped = false;
    while (!pieces_.empty() && pieces_.front().end() <= offset) {
      buffered_ -= pieces_.front().bytes.size();
      pieces_.pop_front();
      dropped = true;
    }
    if (dropped) changed_.notify_all();
    if (!pieces_.empty()) {
      const Piece& piece = pieces_.front();
      if (offset < piece.offset) return 0;
      const auto skip = static_cast<std::size_t>(offset - piece.offset);
      // Serves one piece at most, so the count may be short of `size`. The piece stays queued
      // until a later read starts at or past its end.
      const std::size_t count = std::min(size, piece.bytes.size() - skip);
      std::memcpy(buffer, piece.bytes.data() + skip, count);
      return count;
    }
    // Checked only once the queue is empty, so bytes that arrived before the failure are still
    // delivered.
    if (failure_) std::rethrow_exception(failure_);
    if (finished_ || !still_to_come(offset)) return 0;
    if (cancel_ != nullptr && cancel_->load()) throw Cancelled();
    // The fetch wakes us with news; the timed wait only notices a skip sooner
    // than the fetch's own transfer does.
    changed_.wait_for(lock, CANCEL_POLL);
  }
}

}  // namespace tallemor
