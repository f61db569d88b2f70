#pragma once
// A bounded queue of byte pieces from one thread to another: the producer
// waits while it is full, the consumer while it is empty, so the memory
// between them stays bounded. Either side may give up, which wakes the other;
// a skip gives up for both, so no wait outlasts it by more than a moment.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace tallemor {

class PieceQueue {
 public:
  // `cancel` (may be null) abandons the queue once set, seen by every wait.
  explicit PieceQueue(std::size_t capacity, const std::atomic<bool>* cancel = nullptr)
      : capacity_(capacity), cancel_(cancel) {}

  // Adds `piece`, waiting for room; false when the queue was abandoned.
  bool push(std::string piece);
  // No more pieces will come.
  void close();
  // The next piece, waiting for one; nothing at the end or once abandoned.
  std::optional<std::string> pop();
  // Either side stops: waiting calls return at once, and from now on push
  // takes nothing and pop gives nothing. `why` (may be null) is what made it
  // stop, for the other side to pass on; the first one given stays.
  void abandon(std::exception_ptr why = nullptr);
  bool abandoned() const;
  // What the side that gave up met, if it said.
  std::exception_ptr failure() const;

 private:
  // Waits until `ready` holds or the queue is abandoned (a skip abandons it).
  template <typename Ready>
  void wait(std::unique_lock<std::mutex>& lock, Ready ready);

  const std::size_t capacity_;
  const std::atomic<bool>* cancel_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> pieces_;
  bool closed_ = false;
  bool abandoned_ = false;
  std::exception_ptr failure_;
};

}  // namespace tallemor
