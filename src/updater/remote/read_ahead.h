#pragma once
// Fetches planned pieces of the remote archive on a thread of its own, ahead
// of the reader, so the network keeps working while members are decompressed
// and written. At most a window of bytes waits in memory.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive_ranges.h"

namespace tallemor {

struct ByteSpan {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t end() const { return offset + length; }
};

class ReadAhead {
 public:
  // Starts fetching `spans` (sorted, not overlapping) of the archive at `url`
  // known as `identity`, in order, over a connection of its own made under
  // `policy` (whose retry callbacks are then called on the stream's thread).
  // Once `cancel` (may be null) is set the fetching stops and reads throw
  // Cancelled.
  ReadAhead(std::string url, const TransferPolicy& policy, ArchiveIdentity identity, std::vector<ByteSpan> spans,
            std::size_t window, const http::CancelFlag* cancel);
  // Stops the fetching, a transfer under way included, and waits for the thread.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Copies up to `size` bytes found at `offset`, waiting for them when they are
  // still to come. Returns 0 when the stream will not bring that offset (it
  // was passed already or was never planned). Rethrows the fetch's failure;
  // throws Cancelled once the cancel flag is set.
  std::size_t read(std::uint64_t offset, char* buffer, std::size_t size);

  // Whether a read of the stream's bytes before `end` would not wait for the
  // network: they have come, or nothing more will.
  bool holds_until(std::uint64_t end) const;

  // Bytes received so far, and all bytes planned.
  std::uint64_t received() const { return received_.load(); }
  std::uint64_t planned() const { return planned_; }

 private:
  struct Piece {
    std::uint64_t offset;
    std::string bytes;
    std::uint64_t end() const { return offset + bytes.size(); }
  };

  void fetch_all(ArchiveRanges& ranges);
  void put(std::uint64_t offset, std::string_view bytes);
  bool still_to_come(std::uint64_t offset) const;

  const std::vector<ByteSpan> spans_;
  const std::size_t window_;
  const http::CancelFlag* cancel_;
  // Set when the reader goes: the fetch's own transfer watches it, so a
  // stalled request ends at once instead of after its whole time-out.
  http::CancelFlag abandoned_{false};
  std::uint64_t planned_ = 0;
  std::atomic<std::uint64_t> received_{0};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> pieces_;
  std::size_t buffered_ = 0;
  std::uint64_t fetched_until_ = 0;  // end of the last byte put, in stream order
  bool finished_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace tallemor
