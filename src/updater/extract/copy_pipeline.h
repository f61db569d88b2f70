#pragma once
// The copies an extraction writes: small members inflated on a pool of
// workers from stored bytes read ahead, large ones streamed through threads
// of their own, those with a chunk table chunk by chunk, their chunks
// inflated on the pool; each moved in here in archive order, so files change place
// exactly as one by one: up to a failing member, never after it. Folders
// appear only once the members before them are in place.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include "chunked_copy.h"
#include "extraction_ledger.h"
#include "folders_for_copies.h"
#include "member_inflater.h"
#include "safe_extract.h"
#include "streamed_copy.h"
#include "temporary_copy.h"
#include "worker_pool.h"

namespace tallemor {

class CopyPipeline {
 public:
  // `replace_file` null: each copy replaces its file atomically, setting
  // aside a file this process runs from.
  CopyPipeline(const ZipReader& zip, const ExtractionPlan& plan, const FileReplacer& replace_file,
               const ExtractionWatch& watch, ExtractionLedger& ledger);
  CopyPipeline(const CopyPipeline&) = delete;
  CopyPipeline& operator=(const CopyPipeline&) = delete;

  // Makes the member's folder, writes its copy or notes it kept; a copy is
  // counted once it is placed.
  void carry_out(const PlannedMember& member);
  // Moves in every copy under way, oldest first.
  void place_all();
  // The folders made stay, also after a later failure.
  void keep_folders() { folders_.keep_all(); }

 private:
  struct PendingCopy {
    const PlannedMember* member;
    std::future<std::unique_ptr<TemporaryCopy>> copy;
    std::uint64_t stored_bytes;
    std::shared_ptr<void> threads;  // for a member streamed or put together from chunks
  };
  void place_oldest();
  void make_folder(const std::filesystem::path& folder);
  void hand_to_worker(const PlannedMember& member);
  void stream_to_copy(const PlannedMember& member);
  void stream_chunks(const PlannedMember& member, const ChunkTable& table);
  void build_from_chunks(const PlannedMember& member, const ChunkedMember& chunked);

  const ZipReader& zip_;
  const ExtractionWatch& watch_;
  FileReplacer replace_;
  ExtractionLedger& ledger_;
  std::filesystem::path folder_ready_;
  std::uint64_t stored_in_flight_ = 0;
  // In this order, so they end in the other: the copies nobody moved in
  // first, then the pool, waiting for the workers still writing, then the
  // folders made for copies that are gone by then.
  FoldersForCopies folders_;
  std::vector<std::unique_ptr<MemberInflater>> inflaters_;
  WorkerPool pool_;
  std::deque<PendingCopy> pending_;
};

}  // namespace tallemor
