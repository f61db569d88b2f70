#pragma once
// The copy of a member too large to hold in memory, made on threads of its own
// while the thread that reads the archive hands over its stored bytes piece by
// piece: reading, inflating, checking and writing, and (for a signed release)
// hashing run at the same time, with a few pieces queued between each step.

#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "blake2b_hasher.h"
#include "piece_queue.h"
#include "safe_extract.h"
#include "temporary_copy.h"

namespace tallemor {

class StreamedCopy {
 public:
  // Starts the threads for `member` (kept alive by the caller until this is
  // gone). `cancel` may be null. Throws std::system_error when the system
  // refuses a thread; those started by then have ended.
  StreamedCopy(const PlannedMember& member, const std::atomic<bool>* cancel);
  // Stops the threads; a copy not yet taken is deleted.
  ~StreamedCopy();
  StreamedCopy(const StreamedCopy&) = delete;
  StreamedCopy& operator=(const StreamedCopy&) = delete;

  // Hands over the next piece of stored bytes, waiting while the queue is
  // full; false once the copy has failed and needs no more.
  bool add_stored(std::string piece);
  // Every stored byte was handed over.
  void end_of_stored();
  // The finished copy, once written and checked; rethrows what the copy met.
  // Taken once.
  std::future<std::unique_ptr<TemporaryCopy>> take_copy() { return std::move(copy_taken_); }

 private:
  void inflate();
  void check_and_write();
  void hash();
  // Every step stops waiting: nothing more is handed over.
  void abandon_all();

  const PlannedMember& member_;
  const std::atomic<bool>* cancel_;
  PieceQueue stored_;
  PieceQueue content_;
  PieceQueue to_hash_;
  // What hash() found, read once its thread has ended.
  std::optional<Blake2b256> hashed_;
  std::promise<std::unique_ptr<TemporaryCopy>> copy_;
  // Its future, taken before the threads start.
  std::future<std::unique_ptr<TemporaryCopy>> copy_taken_;
  // Last, so they end before the queues they use are gone.
  std::jthread inflating_;
  std::jthread hashing_;
  std::jthread writing_;
};

}  // namespace tallemor
