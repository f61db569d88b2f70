#include "chunk_stages.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "blake2b_hasher.h"
#include "errors.h"
#include "extraction_threads.h"
#include "member_inflater.h"
#include "release_archive.h"
#include "replace_file.h"

namespace tallemor {

namespace {

// How often a wait looks at the skip: nobody notifies of it.
constexpr std::chrono::milliseconds SKIP_LOOK{50};
// The writer looks at the skip between pieces of a chunk, as between the
// pieces of a member streamed.
constexpr std::size_t WRITTEN_PIECE = 1 << 20;

// The copy is no longer wanted (its owner is gone) or was skipped.
struct Stopped {};

}  // namespace

// The chunks handed over and not yet through every stage, oldest first,
// with a cursor for each stage.
struct ChunkStages::Chunks {
  struct Chunk {
    std::uint64_t held = 0;  // of the budget
    std::string content;
    std::exception_ptr failure;
    bool ready = false;
  };

  Chunks(std::uint64_t budget, bool hashing, const std::atomic<bool>* cancel)
      : budget(budget), hashing(hashing), cancel(cancel) {}

  const std::uint64_t budget;
  const bool hashing;
  const std::atomic<bool>* cancel;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Chunk> chunks;
  std::size_t first = 0;    // the number of chunks.front()
  std::size_t written = 0;  // chunks checked and written
  std::size_t hashed = 0;
  std::uint64_t held = 0;   // of the budget, by the chunks listed and the room taken
  std::uint64_t room = 0;   // taken for the next chunk
  bool ended = false;
  bool stopped = false;
  std::optional<Blake2b256> whole_hash;

  std::size_t added() const { return first + chunks.size(); }

  // Waits until `ready` holds; false once stopped (a skip stops).
  template <typename Ready>
  bool wait(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!stopped && !ready()) {
      if (cancel != nullptr && cancel->load()) {
        stop_locked();
        break;
      }
      if (cancel != nullptr) {
        changed.wait_for(lock, SKIP_LOOK);
      } else {
        changed.wait(lock);
      }
    }
    return !stopped;
  }

  // The stages may still be reading a chunk: the chunks stay until they have ended.
  void stop_locked() {
    stopped = true;
    changed.notify_all();
  }
  void stop() {
    std::lock_guard lock(mutex);
    stop_locked();
  }

  // Lets go of the chunks every stage is done with.
  void drop_done() {
    while (!chunks.empty() && written > first && (!hashing || hashed > first)) {
      held -= chunks.front().held;
      chunks.pop_front();
      ++first;
    }
    changed.notify_all();
  }

  void push(Chunk chunk) {
    std::lock_guard lock(mutex);
    if (stopped) return;
    chunk.held = std::exchange(room, 0);
    chunks.push_back(std::move(chunk));
    changed.notify_all();
  }

  // Runs on a worker.
  void make(std::size_t number, const ChunkMaker& maker) {
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
    }
    std::string content;
    std::exception_ptr failure;
    try {
      content = maker();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex);
    // Not stopped: the chunk is still listed, as no stage passes it before it is ready.
    if (stopped) return;
    Chunk& chunk = chunks[number - first];
    chunk.content = std::move(content);
    chunk.failure = std::move(failure);
    chunk.ready = true;
    changed.notify_all();
  }

  // The content of the next chunk to write, once made; nothing after the
  // last. Rethrows what making it met; throws Stopped once stopped.
  const std::string* next_to_write() {
    std::unique_lock lock(mutex);
    if (!wait(lock, [&] { return (written < added() && chunks[written - first].ready) || (ended && written == added()); })) {
      throw Stopped();
    }
    if (written == added()) return nullptr;
    const Chunk& chunk = chunks[written - first];
    if (chunk.failure) std::rethrow_exception(chunk.failure);
    return &chunk.content;
  }
  void written_one() {
    std::lock_guard lock(mutex);
    ++written;
    drop_done();
  }

  // The content of the next chunk to hash, once written; nothing after the last.
  const std::string* next_to_hash() {
    std::unique_lock lock(mutex);
    if (!wait(lock, [&] { return hashed < written || (ended && hashed == added()); })) return nullptr;
    if (hashed == added()) return nullptr;
    return &chunks[hashed - first].content;
  }
  void hashed_one() {
    std::lock_guard lock(mutex);
    ++hashed;
    drop_done();
  }
};

ChunkStages::ChunkStages(const PlannedMember& member, WorkerPool& pool, std::uint64_t budget,
                         WholeMismatch whole_mismatch, const std::atomic<bool>* cancel)
    : member_(member),
      pool_(pool),
      cancel_(cancel),
      whole_mismatch_(std::move(whole_mismatch)),
      chunks_(std::make_shared<Chunks>(budget, member.signed_entry != nullptr, cancel)),
      copy_taken_(copy_.get_future()) {
  try {
    // Hashing takes about as long as checking and writing: a step of its own.
    if (chunks_->hashing) hashing_ = std::jthread([this] { hash(); });
    writing_ = std::jthread([this] { write(); });
  } catch (...) {
    // A thread the system refused: the destructor won't run, and the hasher
    // would wait for ever for chunks nobody writes.
    chunks_->stop();
    throw;
  }
}

ChunkStages::~ChunkStages() {
  chunks_->stop();
  if (writing_.joinable()) writing_.join();
  if (hashing_.joinable()) hashing_.join();
  // Their memory goes now, not when the last job left on the pool has run;
  // a job still making one finds the copy stopped and keeps nothing.
  std::lock_guard lock(chunks_->mutex);
  chunks_->chunks.clear();
}

bool ChunkStages::make_room(std::uint64_t bytes) {
  Chunks& chunks = *chunks_;
  std::unique_lock lock(chunks.mutex);
  // Alone, a chunk larger than the budget still passes.
  if (!chunks.wait(lock, [&] { return chunks.held == 0 || chunks.held + bytes <= chunks.budget; })) return false;
  chunks.held += bytes;
  chunks.room += bytes;
  return true;
}

void ChunkStages::add(ChunkMaker make) {
  std::size_t number = 0;
  {
    std::lock_guard lock(chunks_->mutex);
    if (chunks_->stopped) return;
    number = chunks_->added();
  }
  chunks_->push({});
  // The job keeps what it uses: it may run after this is gone, and then does nothing.
  pool_.submit([chunks = chunks_, number, make = std::move(make)](std::size_t) { chunks->make(number, make); });
}

void ChunkStages::add(std::string content) {
  Chunks::Chunk chunk;
  chunk.content = std::move(content);
  chunk.ready = true;
  chunks_->push(std::move(chunk));
}

void ChunkStages::add(std::exception_ptr failure) {
  Chunks::Chunk chunk;
  chunk.failure = std::move(failure);
  chunk.ready = true;
  chunks_->push(std::move(chunk));
}

void ChunkStages::end() {
  std::lock_guard lock(chunks_->mutex);
  chunks_->ended = true;
  chunks_->changed.notify_all();
}

void ChunkStages::hash() {
  Chunks& chunks = *chunks_;
  Blake2b256Hasher hasher;
  while (const std::string* content = chunks.next_to_hash()) {
    hasher.update(content->data(), content->size());
    chunks.hashed_one();
  }
  std::lock_guard lock(chunks.mutex);
  if (chunks.stopped) return;
  chunks.whole_hash = hasher.finish();
  chunks.changed.notify_all();
}

void ChunkStages::write() {
  Chunks& chunks = *chunks_;
  try {
    try {
      auto copy = std::make_unique<TemporaryCopy>(temporary_path_for(member_.destination));
      NewOutputFile out(copy->path());
      ContentCheck check(member_.stat, member_.name);
      std::uint64_t size = 0;
      while (const std::string* content = chunks.next_to_write()) {
        for (std::size_t at = 0; at < content->size(); at += WRITTEN_PIECE) {
          if (cancel_ != nullptr && cancel_->load()) throw Cancelled();
          const std::size_t length = std::min(WRITTEN_PIECE, content->size() - at);
          check.add(content->data() + at, length);
          out.write(content->data() + at, length);
        }
        size += content->size();
        chunks.written_one();
      }
      try {
        check.finish();
      } catch (const ArchiveError&) {
        if (whole_mismatch_) whole_mismatch_();
        throw;
      }
      out.close();
      if (chunks.hashing) {
        std::unique_lock lock(chunks.mutex);
        if (!chunks.wait(lock, [&] { return chunks.whole_hash.has_value(); })) throw Stopped();
        const Blake2b256 hashed = *chunks.whole_hash;
        lock.unlock();
        if (auto problem = content_problem(*member_.signed_entry, size, hashed)) {
          if (whole_mismatch_) whole_mismatch_();
          throw ReleaseRefused(*problem);
        }
      }
      copy_.set_value(std::move(copy));
    } catch (const Stopped&) {
      // A skip first: a chunk cut short by it may have failed in its own words.
      stop_if_cancelled(cancel_);
      throw Cancelled();
    }
  } catch (...) {
    chunks.stop();
    copy_.set_exception(std::current_exception());
  }
}

}  // namespace tallemor
