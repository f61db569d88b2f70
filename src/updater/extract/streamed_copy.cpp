#include "streamed_copy.h"

#include <cstring>
#include <optional>

#include "errors.h"
#include "member_inflater.h"
#include "release_archive.h"
#include "replace_file.h"

namespace tallemor {

namespace {

constexpr std::uint16_t STORED = 0;
// Pieces waiting between two steps: enough to keep both busy.
constexpr std::size_t QUEUED_PIECES = 4;

// The inflating step ends early because the writing step has failed.
struct WritingStopped {};

}  // namespace

StreamedCopy::StreamedCopy(const PlannedMember& member, const std::atomic<bool>* cancel)
    : member_(member),
      cancel_(cancel),
      stored_(QUEUED_PIECES, cancel),
      content_(QUEUED_PIECES, cancel),
      to_hash_(QUEUED_PIECES, cancel),
      copy_taken_(copy_.get_future()) {
  try {
    // Stored content needs no step between reading and writing.
    if (member_.stat.compression != STORED) inflating_ = std::jthread([this] { inflate(); });
    // Hashing takes about as long as inflating: a step of its own.
    if (member_.signed_entry != nullptr) hashing_ = std::jthread([this] { hash(); });
    writing_ = std::jthread([this] { check_and_write(); });
  } catch (...) {
    // A thread the system refused: the destructor won't run, and the steps
    // started would wait for ever for pieces nobody hands over.
    abandon_all();
    throw;
  }
}

StreamedCopy::~StreamedCopy() { abandon_all(); }

void StreamedCopy::abandon_all() {
  stored_.abandon();
  content_.abandon();
  to_hash_.abandon();
}

bool StreamedCopy::add_stored(std::string piece) { return stored_.push(std::move(piece)); }

void StreamedCopy::end_of_stored() { stored_.close(); }

void StreamedCopy::inflate() {
  std::string piece;
  std::size_t taken = 0;
  const StoredReader read_stored = [&](char* buffer, std::size_t size) -> std::size_t {
    if (taken == piece.size()) {
      auto next = stored_.pop();
      if (!next) return 0;
      piece = std::move(*next);
      taken = 0;
    }
    const std::size_t count = std::min(size, piece.size() - taken);
    std::memcpy(buffer, piece.data() + taken, count);
    taken += count;
    return count;
  };
  try {
    MemberInflater inflater(0);
    inflater.stream(read_stored, member_.stat, member_.name, [&](const char* data, std::size_t size) {
      if (!content_.push(std::string(data, size))) throw WritingStopped();
    }, cancel_);
    content_.close();
  } catch (const WritingStopped&) {
  } catch (...) {
    // Handed over with the queue, under its lock: the writer reads it there.
    content_.abandon(std::current_exception());
  }
  // Whatever the end, nobody takes stored bytes any more: a reader still
  // handing them over must not wait for room that never comes.
  stored_.abandon();
}

void StreamedCopy::hash() {
  Blake2b256Hasher hasher;
  while (auto piece = to_hash_.pop()) hasher.update(piece->data(), piece->size());
  if (!to_hash_.abandoned()) hashed_ = hasher.finish();
}

void StreamedCopy::check_and_write() {
  PieceQueue& content = member_.stat.compression == STORED ? stored_ : content_;
  try {
    auto copy = std::make_unique<TemporaryCopy>(temporary_path_for(member_.destination));
    NewOutputFile out(copy->path());
    ContentCheck check(member_.stat, member_.name);
    std::uint64_t size = 0;
    while (auto piece = content.pop()) {
      if (cancel_ != nullptr && cancel_->load()) throw Cancelled();
      check.add(piece->data(), piece->size());
      size += piece->size();
      out.write(piece->data(), piece->size());
      if (hashing_.joinable() && !to_hash_.push(std::move(*piece))) throw Cancelled();
    }
    if (content.abandoned()) {
      // A skip first: the inflating step, cut short by it, may take it for
      // data that ends early. Else its failure counts, or the copy is no
      // longer wanted.
      if (cancel_ != nullptr && cancel_->load()) throw Cancelled();
      if (auto failure = content.failure()) std::rethrow_exception(failure);
      throw Cancelled();
    }
    check.finish();
    out.close();
    if (hashing_.joinable()) {
      to_hash_.close();
      hashing_.join();
      if (!hashed_) throw Cancelled();
      if (auto problem = content_problem(*member_.signed_entry, size, *hashed_)) throw ReleaseRefused(*problem);
    }
    copy_.set_value(std::move(copy));
  } catch (...) {
    stored_.abandon();
    content_.abandon();
    to_hash_.abandon();
    copy_.set_exception(std::current_exception());
  }
}

}  // namespace tallemor
