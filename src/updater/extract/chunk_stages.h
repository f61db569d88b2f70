#pragma once
// The copy of a member put together from its chunks' content in its table's
// order: each chunk is made (read, inflated, checked against its signed row)
// on a worker of the pool, several at once, while a thread of its own checks
// the whole content against the directory's CRC-32 and size (and a signed
// entry's size) and writes it. The signed rows cover every byte, so the
// whole is not hashed again. The chunks handed over and not yet written stay
// within a budget of bytes.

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
  // What a worker makes of a chunk: its content, checked against the chunk's
  // signed row. What it throws fails the copy.
  using ChunkMaker = std::function<std::string()>;

  // Starts the writing thread for `member` (kept alive by the caller, like
  // `pool`, until this is gone). `budget`: the bytes the chunks between the caller
  // and the last stage may hold; a chunk larger than all of it still passes
  // alone. `cancel` may be null. Throws std::system_error when the system
  // refuses the thread.
  ChunkStages(const PlannedMember& member, WorkerPool& pool, std::uint64_t budget, const std::atomic<bool>* cancel);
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

  const PlannedMember& member_;
  WorkerPool& pool_;
  const std::atomic<bool>* cancel_;
  // Shared with the jobs on the pool, which may end after this.
  std::shared_ptr<Chunks> chunks_;
  std::promise<std::unique_ptr<TemporaryCopy>> copy_;
  std::future<std::unique_ptr<TemporaryCopy>> copy_taken_;
  // Last, so it ends before what it uses is gone.
  std::jthread writing_;
};

}  // namespace tallemor
