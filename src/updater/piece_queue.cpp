#include "piece_queue.h"

namespace tallemor {

bool PieceQueue::push(std::string piece) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return abandoned_ || pieces_.size() < capacity_; });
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
  changed_.wait(lock, [&] { return abandoned_ || closed_ || !pieces_.empty(); });
  if (abandoned_ || pieces_.empty()) return std::nullopt;
  std::string piece = std::move(pieces_.front());
  pieces_.pop_front();
  changed_.notify_all();
  return piece;
}

void PieceQueue::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  pieces_.clear();
  changed_.notify_all();
}

bool PieceQueue::abandoned() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

}  // namespace tallemor
