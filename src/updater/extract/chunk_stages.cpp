#include "chunk_stages.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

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

  Chunks(std::uint64_t budget, const std::atomic<bool>* cancel) : budget(budget), cancel(cancel) {}

  const std::uint64_t budget;
  const std::atomic<bool>* cancel;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Chunk> chunks;
  std::size_t first = 0;    // the number of chunks.front()
  std::size_t written = 0;  // chunks checked and written
  std::uint64_t held = 0;   // of the budget, by the chunks listed and the room taken
  std::uint64_t room = 0;   // taken for the next chunk
  bool ended = false;
  bool stopped = false;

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
    while (!chunks.empty() && written > first) {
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
};

ChunkStages::ChunkStages(const PlannedMember& member, WorkerPool& pool, std::uint64_t budget,
                         const std::atomic<bool>* cancel)
    : member_(member),
      pool_(pool),
      cancel_(cancel),
      chunks_(std::make_shared<Chunks>(budget, cancel)),
      copy_taken_(copy_.get_future()) {
  writing_ = std::jthread([this] { write(); });
}

ChunkStages::~ChunkStages() {
  chunks_->stop();
  if (writing_.joinable()) writing_.join();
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
      // The content is the signed one by now: a CRC-32 other than the
      // directory's is the unsigned directory's lie, the archive's fault.
      check.finish();
      // Each chunk was checked against its signed row, and the rows follow
      // each other from 0 to the member's size: every byte is covered by a
      // signed hash, and hashing the whole again would only make one thread
      // the limit of a file the workers make together.
      if (member_.signed_entry != nullptr && size != member_.signed_entry->size) {
        throw ReleaseRefused("'" + member_.name + "' is " + std::to_string(size) + " bytes, but its signed entry lists " +
                             std::to_string(member_.signed_entry->size) + ".");
      }
      out.close();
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
