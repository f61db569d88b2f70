#pragma once
// What the threads of an extraction share: how many work, and how a skip
// ends what each is doing.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#include "errors.h"

namespace tallemor {

// One worker per core, at least two so the reading never waits for a single
// writer, and at most eight: the disk is the limit long before.
inline std::size_t extraction_workers() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

inline void stop_if_cancelled(const std::atomic<bool>* cancel) {
  if (cancel != nullptr && cancel->load()) throw Cancelled();
}

// A pause that ends early, with Cancelled, once the player skips.
inline void pause(std::chrono::milliseconds length, const std::atomic<bool>* cancel) {
  constexpr std::chrono::milliseconds slice{50};
  const auto until = std::chrono::steady_clock::now() + length;
  while (std::chrono::steady_clock::now() < until) {
    stop_if_cancelled(cancel);
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(slice, until - std::chrono::steady_clock::now()));
  }
  stop_if_cancelled(cancel);
}

}  // namespace tallemor
