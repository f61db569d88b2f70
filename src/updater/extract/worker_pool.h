#pragma once
// A fixed set of threads taking jobs in the order they were given. Each job
// learns which thread runs it (0 to threads - 1), so it can use state kept for
// that thread without thread_local storage, whose clean-up at a thread's end
// mingw-w64's runtime gets wrong.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tallemor {

class WorkerPool {
 public:
  // Throws std::system_error when the system refuses a thread; those
  // started by then have ended.
  explicit WorkerPool(std::size_t threads);
  // Drops the jobs no thread has taken and waits for those under way.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // `job` must not throw.
  void submit(std::function<void(std::size_t thread)> job);

 private:
  void work(std::size_t thread);
  // Drops the jobs not taken and waits for the threads started.
  void stop() noexcept;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void(std::size_t thread)>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tallemor
