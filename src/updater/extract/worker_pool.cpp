/*
 * Runs jobs from one mutex-guarded queue, first in, first out, on threads that sleep until a job
 * arrives or the pool stops.
 */
#include "worker_pool.h"

namespace tallemor {

WorkerPool::WorkerPool(std::size_t threads) {
  threads_.reserve(threads);
  try {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this, i] { work(i); });
  } catch (...) {
    // A thread the system refused: the destructor won't run, and a thread
    // still joinable would end the program.
    stop();
    throw;
  }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() noexcept {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so a worker about to sleep can't miss the wake-up.
    stopping_ = true;
    jobs_.clear();
  }
  changed_.notify_all();
  // Joined with the mutex released, since waking workers must take it to see `stopping_`.
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::submit(std::function<void(std::size_t thread)> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_one();
}

void WorkerPool::work(std::size_t thread) {
  for (;;) {
    std::function<void(std::size_t)> job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs unlocked, so other threads can take jobs meanwhile.
    job(thread);
  }
}

}  // namespace tallemor
