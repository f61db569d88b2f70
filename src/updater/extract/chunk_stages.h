#pragma once
// The copy of a member put together from its chunks' content in its table's
// order: each chunk is made (read, inflated, checked against its row) on a
// worker of the pool, several at once, while a thread of its own checks the
// whole content against the directory's CRC-32 and size and writes it, and
// (for a signed release) another hashes it. The chunks handed over and not
// yet written and hashed stay within a budget of bytes.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "safe_extract.h"
#include "temporary_copy.h"
#include "worker_pool.h"

namespace tallemor {

class ChunkStages {
 public:
  // What a worker makes of a chunk: its content. What it throws fails the copy.
  using ChunkMaker = std::function<std::string()>;
  // Called, on the writing thread, in place of the usual failure when the
  // whole content is not what the directory or the manifest says; throws.
  // Null: the usual ArchiveError or ReleaseRefused.
  using WholeMismatch = std::function<void()>;

  // Starts the threads for `member` (kept alive by the caller, like `pool`,
  // until this is gone). `budget`: the bytes the chunks between the caller
  // and the last stage may hold; a chunk larger than all of it still passes
  // alone. `cancel` may be null. Throws std::system_error when the system
  // refuses a thread; those started by then have ended.
  ChunkStages(const PlannedMember& member, WorkerPool& pool, std::uint64_t budget, WholeMismatch whole_mismatch,
              const std::atomic<bool>* cancel);
  // Stops the threads; a copy not yet taken is deleted. Chunks still on a
  // worker are dropped when done.
  ~ChunkStages();
  ChunkStages(const ChunkStages&) = delete;
  ChunkStages& operator=(const ChunkStages&) = delete;

  // Waits until `bytes` more fit the budget and takes them for the next
  // chunk; false once the copy has failed or was skipped, and needs no more.
  bool make_room(std::uint64_t bytes);
  // The next chunk, made by `make` on a worker.
  void add(ChunkMaker make);
  // The next chunk, whose content is at hand.
  void add(std::string content);
  // The next chunk could not be had: the copy fails with `failure` once the
  // chunks before it are written, as when taken one by one.
  void add(std::exception_ptr failure);
  // Every chunk was handed over.
  void end();
  // The finished copy, once written and checked; rethrows the first failure
  // in the chunks' order. Taken once.
  std::future<std::unique_ptr<TemporaryCopy>> take_copy() { return std::move(copy_taken_); }

 private:
  struct Chunks;
  void write();
  void hash();

  const PlannedMember& member_;
  WorkerPool& pool_;
  const std::atomic<bool>* cancel_;
  WholeMismatch whole_mismatch_;
  // Shared with the jobs on the pool, which may end after this.
  std::shared_ptr<Chunks> chunks_;
  std::promise<std::unique_ptr<TemporaryCopy>> copy_;
  std::future<std::unique_ptr<TemporaryCopy>> copy_taken_;
  // Last, so they end before what they use is gone; the writer first, as it
  // waits for the hasher.
  std::jthread hashing_;
  std::jthread writing_;
};

}  // namespace tallemor
