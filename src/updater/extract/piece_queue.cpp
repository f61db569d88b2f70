/*
 * Hands byte pieces from one thread to another through a bounded queue. One mutex guards the
 * state, and one condition variable serves both sides, so changes notify all waiters, who then
 * check their own condition again. Closing lets the remaining pieces drain; abandoning drops them.
 */
#include "piece_queue.h"

#include <chrono>

namespace tallemor {

namespace {

// How often a wait looks at the skip: nobody notifies the queue of it.
constexpr std::chrono::milliseconds SKIP_LOOK{50};

}  // namespace

template <typename Ready>
void PieceQueue::wait(std::unique_lock<std::mutex>& lock, Ready ready) {
  // Readiness is tested before the skip, so a call that needn't wait doesn't look at it. Callers
  // must check abandoned_ afterwards, as the return doesn't say why the wait ended.
  while (!abandoned_ && !ready()) {
    if (cancel_ != nullptr && cancel_->load()) {
      abandoned_ = true;
      pieces_.clear();
      changed_.notify_all();
      return;
    }
    if (cancel_ != nullptr) {
      changed_.wait_for(lock, SKIP_LOOK);
    } else {
      changed_.wait(lock);
    }
  }
}

bool PieceQueue::push(std::string piece) {
  std::unique_lock lock(mutex_);
  wait(lock, [&] { return pieces_.size() < capacity_; });
  if (abandoned_) return false;
  pieces_.push_back(std::move(piece));
  changed_.notify_all();
  return true;
}

void PieceQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::optional<std::string> PieceQueue::pop() {
  std::unique_lock lock(mutex_);
  wait(lock, [&] { return closed_ || !pieces_.empty(); });
  // After close with two pieces left, two calls still deliver them and the third gives nothing.
  if (abandoned_ || pieces_.empty()) return std::nullopt;
  std::string piece = std::move(pieces_.front());
  pieces_.pop_front();
  changed_.notify_all();
  return piece;
}

void PieceQueue::abandon(std::exception_ptr why) {
  std::lock_guard lock(mutex_);
  if (!failure_) failure_ = std::move(why);
  abandoned_ = true;
  pieces_.clear();
  changed_.notify_all();
}

bool PieceQueue::abandoned() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

std::exception_ptr PieceQueue::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

}  // namespace tallemor
