#include "copy_pipeline.h"

#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "blake2b_hasher.h"
#include "extraction_threads.h"
#include "release_archive.h"
#include "remove_folder.h"
#include "replace_file.h"
#include "resolve_links.h"
#include "running_image.h"
#include "set_aside.h"

namespace tallemor {

namespace {

// Members are inflated, checked and written on a pool of workers from their
// stored bytes, read ahead in archive order by the thread that plans and
// places them. These bound the memory that takes: stored bytes waiting for or
// held by a worker, and content inflated in one pass by all workers together.
constexpr std::uint64_t STORED_BYTES_IN_FLIGHT = 16 << 20;
// And by count: every member in flight holds a copy beside its destination
// and a future, and an archive of half a million empty members would hold
// them all at once before the first is moved in.
constexpr std::size_t MEMBERS_IN_FLIGHT = 64;
constexpr std::size_t WHOLE_CONTENT_BUDGET = 32 << 20;
// A member stored larger than this is read in pieces and streamed through
// threads of its own (streamed_copy.h), after the members before it.
constexpr std::uint64_t LARGEST_STORED_IN_MEMORY = STORED_BYTES_IN_FLIGHT;
constexpr std::size_t STREAMED_PIECE = 1 << 20;

// Writes the member's temporary copy from its stored bytes, on a worker; a
// signed member is hashed on the way and must be exactly what its entry lists.
std::unique_ptr<TemporaryCopy> write_copy_from_stored(const PlannedMember& planned, const std::string& stored,
                                                      MemberInflater& inflater, const std::atomic<bool>* cancel) {
  auto copy = std::make_unique<TemporaryCopy>(temporary_path_for(planned.destination));
  NewOutputFile out(copy->path());
  std::optional<Blake2b256Hasher> hasher;
  if (planned.signed_entry != nullptr) hasher.emplace();
  std::uint64_t size = 0;
  inflater.inflate(stored, planned.stat, planned.name, [&](const char* data, std::size_t length) {
    if (hasher) hasher->update(data, length);
    size += length;
    out.write(data, length);
  }, cancel);
  out.close();
  if (hasher) {
    if (auto problem = content_problem(*planned.signed_entry, size, hasher->finish())) throw ReleaseRefused(*problem);
  }
  return copy;
}

// Moves a written copy over its destination; returns false when the
// destination stayed locked through every attempt. The copy was written once:
// writing it again at each attempt would only make a virus scanner look at it
// again.
bool move_copy_in(const PlannedMember& planned, TemporaryCopy& temporary, const FileReplacer& replace_file,
                  const ExtractionWatch& watch) {
  const std::filesystem::path& destination = planned.destination;
  if (watch.replace_folders && std::filesystem::is_directory(std::filesystem::symlink_status(destination)) &&
      !is_link_or_reparse_point(destination)) {
    remove_folder_without_following(destination);
  }
  for (std::size_t attempt = 0; attempt <= watch.lock_retry_pauses.size(); ++attempt) {
    if (attempt > 0) pause(watch.lock_retry_pauses[attempt - 1], watch.cancel);
    try {
      replace_file(temporary.path(), destination);
      temporary.moved_in();
      return true;
    } catch (const std::filesystem::filesystem_error& failure) {
      if (!is_access_denied(failure.code())) throw;
    }
  }
  return false;
}

// Makes way for a member's copy: its folder, and no copy left by a killed run.
void prepare_copy(const PlannedMember& planned) {
  std::filesystem::create_directories(planned.destination.parent_path());
  std::filesystem::remove(temporary_path_for(planned.destination));
}

// Moves a new copy in; a file this process runs from can't be replaced on
// Windows but can be renamed aside, and the running launcher keeps using it.
void replace_or_set_aside(const std::filesystem::path& root, const std::filesystem::path& temporary,
                          const std::filesystem::path& destination) {
  try {
    replace_file_atomically(temporary, destination);
  } catch (const std::filesystem::filesystem_error& failure) {
    if (!is_access_denied(failure.code()) || !is_loaded_by_this_process(destination)) throw;
    const auto aside = set_file_aside(root, destination);
    try {
      replace_file_atomically(temporary, destination);
    } catch (...) {
      restore_file_set_aside(aside, destination);
      throw;
    }
  }
}

// One inflater for each worker, the count asked once: the system's count
// of cores may change while the pool starts.
std::vector<std::unique_ptr<MemberInflater>> inflaters_for_workers() {
  const std::size_t workers = extraction_workers();
  std::vector<std::unique_ptr<MemberInflater>> inflaters;
  for (std::size_t i = 0; i < workers; ++i) {
    inflaters.push_back(std::make_unique<MemberInflater>(WHOLE_CONTENT_BUDGET / workers));
  }
  return inflaters;
}

}  // namespace

CopyPipeline::CopyPipeline(const ZipReader& zip, const ExtractionPlan& plan, const FileReplacer& replace_file,
                           const ExtractionWatch& watch, ExtractionLedger& ledger)
    : zip_(zip),
      watch_(watch),
      replace_(replace_file ? replace_file : [&plan](const auto& temporary, const auto& destination) {
        replace_or_set_aside(plan.root, temporary, destination);
      }),
      ledger_(ledger),
      inflaters_(inflaters_for_workers()),
      pool_(inflaters_.size()) {}

void CopyPipeline::place_oldest() {
  PendingCopy oldest = std::move(pending_.front());
  pending_.pop_front();
  stored_in_flight_ -= oldest.stored_bytes;
  std::unique_ptr<TemporaryCopy> copy;
  try {
    copy = oldest.copy.get();  // rethrows what the worker met
  } catch (const InstalledFileChanged&) {
    // Its record no longer tells what the file holds: the next update reads it.
    ledger_.forget(*oldest.member);
    stop_if_cancelled(watch_.cancel);
    throw;
  } catch (...) {
    // A copy cut short by a skip may fail in its own words; the skip counts.
    stop_if_cancelled(watch_.cancel);
    throw;
  }
  stop_if_cancelled(watch_.cancel);
  ledger_.note_written(*oldest.member, move_copy_in(*oldest.member, *copy, replace_, watch_));
  ledger_.count_done();
}

void CopyPipeline::place_all() {
  while (!pending_.empty()) place_oldest();
}

// After a failure among the members before it, nothing of a later member may show.
void CopyPipeline::make_folder(const std::filesystem::path& folder) {
  if (folder == folder_ready_) return;
  if (!std::filesystem::is_directory(folder)) {
    place_all();
    folders_.create(folder);
  }
  folder_ready_ = folder;
}

void CopyPipeline::hand_to_worker(const PlannedMember& member) {
  const std::uint64_t stored_bytes = member.stat.compressed_size;
  while (!pending_.empty() &&
         (stored_in_flight_ + stored_bytes > STORED_BYTES_IN_FLIGHT || pending_.size() >= MEMBERS_IN_FLIGHT)) {
    place_oldest();
  }
  if (watch_.member_at_hand && !watch_.member_at_hand(member.index)) place_all();
  make_folder(member.destination.parent_path());
  prepare_copy(member);
  std::string stored;
  zip_.read_stored_bytes(member.index, member.stat, stored);
  auto task = std::make_shared<std::packaged_task<std::unique_ptr<TemporaryCopy>(MemberInflater&)>>(
      [&member, stored = std::move(stored), cancel = watch_.cancel](MemberInflater& inflater) {
        return write_copy_from_stored(member, stored, inflater, cancel);
      });
  pending_.push_back({&member, task->get_future(), stored_bytes, nullptr});
  stored_in_flight_ += stored_bytes;
  pool_.submit([task, this](std::size_t thread) { (*task)(*inflaters_[thread]); });
}

// A member too large to hold: its stored bytes are read here in pieces while
// its own threads inflate, check and write them.
void CopyPipeline::stream_to_copy(const PlannedMember& member) {
  place_all();
  make_folder(member.destination.parent_path());
  prepare_copy(member);
  auto streamed = std::make_shared<StreamedCopy>(member, watch_.cancel);
  pending_.push_back({&member, streamed->take_copy(), 0, streamed});
  auto stored = zip_.open_stored_member(member.index);
  for (;;) {
    stop_if_cancelled(watch_.cancel);
    std::string piece(STREAMED_PIECE, '\0');
    piece.resize(stored.read(piece.data(), piece.size()));
    // Nothing more is wanted once the copy has failed; placing it tells why.
    if (piece.empty() || !streamed->add_stored(std::move(piece))) break;
  }
  streamed->end_of_stored();
}

// A member written whole that has a chunk table: its stored bytes are read
// here chunk by chunk, each chunk inflated and checked on the pool while the
// stages of its own check, write and hash the content in order.
void CopyPipeline::stream_chunks(const PlannedMember& member, const ChunkTable& table) {
  place_all();
  make_folder(member.destination.parent_path());
  prepare_copy(member);
  auto stages = std::make_shared<ChunkStages>(member, pool_, CHUNK_BYTES_IN_FLIGHT, watch_.cancel);
  pending_.push_back({&member, stages->take_copy(), 0, stages});
  auto stored = zip_.open_stored_member(member.index);
  hand_over_stored_chunks(*stages, member, table, [&stored](char* buffer, std::size_t size) {
    return stored.read(buffer, size);
  }, watch_.cancel);
  stages->end();
}

// A large member whose installed file holds most of its chunks: built here,
// after the members before it, from those chunks and the ones fetched, read
// in the order they arrive.
void CopyPipeline::build_from_chunks(const PlannedMember& member, const ChunkedMember& chunked) {
  place_all();
  make_folder(member.destination.parent_path());
  prepare_copy(member);
  std::promise<std::unique_ptr<TemporaryCopy>> made;
  try {
    made.set_value(write_copy_from_chunks(member, chunked, watch_.chunked->read, pool_, watch_.cancel));
  } catch (...) {
    made.set_exception(std::current_exception());
  }
  pending_.push_back({&member, made.get_future(), 0, nullptr});
}

void CopyPipeline::carry_out(const PlannedMember& member) {
  stop_if_cancelled(watch_.cancel);
  switch (member.action) {
    case PlannedMember::Action::Folder:
      make_folder(member.destination);
      folders_.placed(member.destination);
      break;
    case PlannedMember::Action::Keep:
      ledger_.note_kept(member);
      break;
    case PlannedMember::Action::Write:
      if (const ChunkedMember* chunked = watch_.chunked != nullptr ? watch_.chunked->find(member.index) : nullptr) {
        build_from_chunks(member, *chunked);
      } else if (const ChunkTable* table =
                     watch_.chunked != nullptr ? watch_.chunked->table_written_whole(member.index) : nullptr) {
        stream_chunks(member, *table);
      } else if (member.stat.compressed_size <= LARGEST_STORED_IN_MEMORY) {
        hand_to_worker(member);
      } else {
        stream_to_copy(member);
      }
      return;  // counted once placed
  }
  ledger_.count_done();
}

}  // namespace tallemor
