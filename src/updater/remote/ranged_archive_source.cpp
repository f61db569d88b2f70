/*
 * Lets libzip read a remote archive as if it were a local, seekable file. Construction fetches the
 * archive's end, finds the central directory and derives the sorted boundaries that size later
 * fetches. libzip then calls handle through callback, which tracks the position and passes reads
 * to read_at; that tries the held bytes, the last window and the read-ahead stream before making a
 * request of its own. A C++ exception must not cross libzip's C code, so a failed read is kept in
 * read_failure_ for rethrow_read_failure, and libzip sees only a read error.
 */
#include "ranged_archive_source.h"

#include "zip_library.h"

#include <algorithm>
#include <cstring>

#include "in_place_reading.h"
#include "zip_directory.h"

namespace tallemor {

namespace {

// A larger directory than the first request holds costs one more request.
constexpr std::uint64_t TAIL_SIZE = IN_PLACE_TAIL_SIZE;
// Reads outside the planned stream (a locked file's retry, a header libzip
// looks at, a signed release's manifest) fetch up to the next member's start,
// at most this much at a time.
constexpr std::uint64_t ON_DEMAND_WINDOW = 1 << 20;
// How far the read-ahead may run ahead of the extraction: enough to ride out
// a slow disk or a large member's decompression, small next to the memory budget.
constexpr std::size_t READ_AHEAD_WINDOW = 16 << 20;
// The largest central directory read: room for about half a million members,
// and a bound on what a damaged end record can make the launcher fetch.
constexpr std::uint64_t MAX_DIRECTORY_SIZE = 64 << 20;

}  // namespace

// Pairs error_init with error_fini, so the error that handle fills in stays valid until libzip
// asks for it with ZIP_SOURCE_ERROR.
struct RangedArchiveSource::ErrorState {
  zip_error_t error;
  ErrorState() { libzip().error_init(&error); }
  ~ErrorState() { libzip().error_fini(&error); }
};

RangedArchiveSource::RangedArchiveSource(const std::string& url, const TransferPolicy& policy,
                                         const http::CancelFlag* cancel)
    : url_(url), policy_(policy), cancel_(cancel), ranges_(std::make_unique<ArchiveRanges>(url, policy, cancel)),
      error_(std::make_unique<ErrorState>()) {
  read_directory(TAIL_SIZE);
}

RangedArchiveSource::RangedArchiveSource(std::unique_ptr<RangeReader> ranges, std::uint64_t tail_size)
    : cancel_(nullptr), ranges_(std::move(ranges)), error_(std::make_unique<ErrorState>()) {
  read_directory(tail_size);
}

void RangedArchiveSource::read_directory(std::uint64_t tail_size) {
  metadata_ = ranges_->read_tail(tail_size);
  // The size comes from the archive's identity, which the first read fixes, so this can't go
  // before read_tail.
  size_ = ranges_->identity().size;
  if (metadata_.size() > size_) throw ArchiveError("The update archive's end arrived longer than the archive.");
  metadata_offset_ = size_ - metadata_.size();
  const CentralDirectoryPlace directory = find_central_directory(metadata_, metadata_offset_);
  // Only the directory's own bytes are fetched, however far from the end a
  // damaged record says it starts.
  if (directory.size > MAX_DIRECTORY_SIZE) throw ArchiveError("The update archive's directory is too large.");
  std::string_view bytes;
  // True when the directory reaches into the tail or touches it. In an archive of 1000 bytes with
  // a tail from 900, a directory at 850 of 120 bytes ends at 970: bytes 850 to 899 are fetched and
  // put in front, and metadata_ then starts at 850. A directory at 700 of 100 bytes ends at 800,
  // so it goes into directory_ and the gap up to 900 stays unfetched.
  if (directory.offset + directory.size >= metadata_offset_) {
    if (directory.offset < metadata_offset_) {
      std::string front;
      ranges_->read(directory.offset, metadata_offset_ - directory.offset,
                    [&](std::string_view piece) { front.append(piece); });
      metadata_.insert(0, front);
      metadata_offset_ = directory.offset;
    }
    // Taken after the insert, which may move the string's storage. directory_bytes_ goes on
    // pointing into it, so metadata_ must not change once this is set.
    bytes = std::string_view(metadata_).substr(static_cast<std::size_t>(directory.offset - metadata_offset_));
  } else if (directory.size > 0) {
    ranges_->read(directory.offset, directory.size, [&](std::string_view piece) { directory_.append(piece); });
    bytes = directory_;
  }
  directory_offset_ = directory.offset;
  directory_bytes_ = bytes.substr(0, static_cast<std::size_t>(directory.size));
  member_offsets_ = member_header_offsets(directory_bytes_, directory.entries);
  // Every member lies before the directory; an offset past it names no member.
  for (const std::uint64_t offset : member_offsets_) {
    if (offset >= directory_offset_) throw ArchiveError("The update archive's directory is damaged.");
  }
  // A sorted copy, because member_offsets_ has to keep libzip's order to be looked up by index.
  // The directory's start closes the last member.
  boundaries_ = member_offsets_;
  boundaries_.push_back(directory_offset_);
  std::sort(boundaries_.begin(), boundaries_.end());
}

RangedArchiveSource::~RangedArchiveSource() = default;

ZipReader RangedArchiveSource::open_reader() {
  zip_error_t error;
  libzip().error_init(&error);
  // libzip takes a plain function pointer, so the lambda captures nothing and the object travels
  // as the user data pointer.
  zip_source_t* source = libzip().source_function_create(
      [](void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) -> zip_int64_t {
        return callback(self, data, length, static_cast<int>(command));
      },
      this, &error);
  libzip().error_fini(&error);
  if (source == nullptr) throw std::bad_alloc();
  return ZipReader(source);
}

// With no stream there is no read-ahead to wait for, so the answer is true and a read fetches what
// it needs on demand.
bool RangedArchiveSource::member_at_hand(std::uint64_t index) const {
  if (!stream_ || index >= member_offsets_.size()) return true;
  const std::uint64_t start = member_offsets_[static_cast<std::size_t>(index)];
  const auto next = std::upper_bound(boundaries_.begin(), boundaries_.end(), start);
  // The member ends at the latest where the next boundary lies, and what starts at
  // metadata_offset_ is held already. For a member at 500 with the next boundary at 800 and the
  // tail held from 700, the stream only has to reach 700.
  const std::uint64_t end = std::min(next != boundaries_.end() ? *next : size_, metadata_offset_);
  return end <= start || stream_->holds_until(end);
}

std::string RangedArchiveSource::read_exactly(std::uint64_t offset, std::uint64_t length) {
  // Compared by subtraction, since offset + length could wrap around for a damaged length.
  if (offset >= size_ || length > size_ - offset) throw ArchiveError("The update archive is shorter than its directory says.");
  if (offset >= metadata_offset_) return metadata_.substr(static_cast<std::size_t>(offset - metadata_offset_),
                                                          static_cast<std::size_t>(length));
  std::string bytes;
  ranges_->read(offset, length, [&](std::string_view piece) { bytes.append(piece); });
  if (bytes.size() != length) throw ArchiveError("The update archive is shorter than its directory says.");
  return bytes;
}

void RangedArchiveSource::read_ahead(std::vector<ByteSpan> spans) {
  // Destroying the old stream first joins its thread, so two streams never fetch side by side.
  stream_.reset();
  stream_ = std::make_unique<ReadAhead>(url_, policy_, ranges_->identity(), std::move(spans), READ_AHEAD_WINDOW, cancel_);
}

void RangedArchiveSource::rethrow_read_failure() const {
  if (read_failure_) std::rethrow_exception(read_failure_);
}

std::int64_t RangedArchiveSource::callback(void* self, void* data, std::uint64_t length, int command) {
  return static_cast<RangedArchiveSource*>(self)->handle(data, length, command);
}

std::int64_t RangedArchiveSource::handle(void* data, std::uint64_t length, int command) {
  switch (static_cast<zip_source_cmd_t>(command)) {
    case ZIP_SOURCE_OPEN:
      position_ = 0;
      return 0;
    case ZIP_SOURCE_READ:
      // Whatever fetching throws, Cancelled included, stops here and becomes the -1 that libzip
      // understands.
      try {
        const auto count = read_at(position_, static_cast<char*>(data), static_cast<std::size_t>(length));
        position_ += count;
        return static_cast<std::int64_t>(count);
      } catch (...) {
        read_failure_ = std::current_exception();
        libzip().error_set(&error_->error, ZIP_ER_READ, EIO);
        return -1;
      }
    // Nothing is released on ZIP_SOURCE_FREE: the object belongs to its creator, not to libzip.
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      libzip().stat_init(stat);
      stat->size = size_;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return libzip().error_to_data(&error_->error, data, length);
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t position = libzip().source_seek_compute_offset(position_, size_, data, length, &error_->error);
      // On a refused seek position_ stays as it was, and the reason is already in error_.
      if (position < 0) return -1;
      position_ = static_cast<std::uint64_t>(position);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<std::int64_t>(position_);
    case ZIP_SOURCE_SUPPORTS:
      // The list has a variable length and ends at -1. Each command named here needs its case in
      // this switch.
      return libzip().source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      libzip().error_set(&error_->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Copies what `bytes` holds from `offset` on and advances buffer, size and done for the caller.
// With 50 bytes held from 100, a read of 40 at 130 skips 30, copies 20 and leaves 20 for the next
// source. The check against bytes_offset comes first because the unsigned subtraction would wrap.
bool RangedArchiveSource::serve_from(const std::string& bytes, std::uint64_t bytes_offset, std::uint64_t offset,
                                     char*& buffer, std::size_t& size, std::size_t& done) {
  if (offset < bytes_offset || offset - bytes_offset >= bytes.size()) return false;
  const auto skip = static_cast<std::size_t>(offset - bytes_offset);
  const std::size_t count = std::min(size, bytes.size() - skip);
  std::memcpy(buffer, bytes.data() + skip, count);
  buffer += count;
  size -= count;
  done += count;
  return true;
}

// Fills the buffer piece by piece, since one read may span several sources; each pass starts over
// at the first byte still missing.
std::size_t RangedArchiveSource::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
  if (offset >= size_) return 0;
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
  std::size_t done = 0;
  while (size > 0) {
    const std::uint64_t at = offset + done;
    if (serve_from(metadata_, metadata_offset_, at, buffer, size, done)) continue;
    if (serve_from(directory_, directory_offset_, at, buffer, size, done)) continue;
    if (serve_from(window_, window_offset_, at, buffer, size, done)) continue;
    if (stream_) {
      // A count of 0 means the stream won't bring this offset, and the read falls through to a
      // request of its own.
      if (std::size_t count = stream_->read(at, buffer, size); count > 0) {
        buffer += count;
        size -= count;
        done += count;
        if (on_stream_read_) on_stream_read_();
        continue;
      }
    }
    // Fetches up to the next boundary, but no more than the window unless the caller wants more. A
    // read of 30 bytes at 1000 with the next boundary at 5000 fetches 4000; a read of 6000 there
    // fetches 6000. The archive's end caps both.
    const auto next = std::upper_bound(boundaries_.begin(), boundaries_.end(), at);
    const std::uint64_t until_next = next != boundaries_.end() ? *next - at : ON_DEMAND_WINDOW;
    const std::uint64_t length =
        std::min<std::uint64_t>(std::max<std::uint64_t>(size, std::min(until_next, ON_DEMAND_WINDOW)), size_ - at);
    window_.clear();
    // Set before the fetch, so that bytes kept from a fetch that fails midway still match their
    // offset.
    window_offset_ = at;
    ranges_->read(at, length, [&](std::string_view bytes) { window_.append(bytes); });
  }
  return done;
}

}  // namespace tallemor
