#pragma once
// The published archive read in place over HTTP ranges, as a libzip source:
// its end records and central directory are fetched first and kept, member
// bytes come from a read-ahead stream once the members to read are known, and
// anything else is fetched on demand in small windows.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive_hosts.h"
#include "archive_ranges.h"
#include "in_place_reading.h"
#include "read_ahead.h"
#include "zip_reader.h"

namespace tallemor {

class RangedArchiveSource {
 public:
  // Fetches the archive's end and central directory. Throws RangesUnusable,
  // ArchiveError (not a ZIP archive), ConnectionFailure or tallemor::Error;
  // Cancelled once `cancel` (may be null, watched by every later read too) is set.
  RangedArchiveSource(const std::string& url, const TransferPolicy& policy, const http::CancelFlag* cancel);
  // The same over any reader of the archive's pieces, first reading its last
  // `tail_size` bytes; read_ahead() is then not available, every read is
  // served on demand.
  explicit RangedArchiveSource(std::unique_ptr<RangeReader> ranges, std::uint64_t tail_size = IN_PLACE_TAIL_SIZE);
  ~RangedArchiveSource();
  RangedArchiveSource(const RangedArchiveSource&) = delete;
  RangedArchiveSource& operator=(const RangedArchiveSource&) = delete;

  // The archive opened through this source; the source must outlive it.
  ZipReader open_reader();

  // Where each member's local header starts, in libzip's member order, and where the directory starts.
  const std::vector<std::uint64_t>& member_offsets() const { return member_offsets_; }
  std::uint64_t directory_offset() const { return directory_offset_; }
  std::uint64_t size() const { return size_; }
  // The archive version every read comes from, fixed by the first.
  const ArchiveIdentity& identity() const { return ranges_->identity(); }
  // Its size and central directory, to tell whether another host serves the same archive.
  ArchiveFingerprint fingerprint() const { return {size_, std::string(directory_bytes_)}; }
  // From here to the end the archive is held already.
  std::uint64_t held_from() const { return metadata_offset_; }

  // Copies up to `size` bytes found at `offset` as libzip's reads do: from
  // what is held, the read-ahead stream, or fetched on demand. Returns how
  // many, 0 past the end. Throws what fetching throws.
  std::size_t read_bytes(std::uint64_t offset, char* buffer, std::size_t size) { return read_at(offset, buffer, size); }
  // Exactly these bytes, fetched in one request unless held already (a
  // member's local header, before the read-ahead is planned).
  std::string read_exactly(std::uint64_t offset, std::uint64_t length);

  // Starts fetching these spans ahead of the reader.
  void read_ahead(std::vector<ByteSpan> spans);
  const ReadAhead* stream() const { return stream_.get(); }
  // Whether the member's bytes can be read without waiting for the network.
  bool member_at_hand(std::uint64_t index) const;
  // Called after each read served by the read-ahead stream.
  void on_stream_read(std::function<void()> hook) { on_stream_read_ = std::move(hook); }

  // Rethrows the failure that made the last read fail, if any: libzip only
  // reports that reading failed, not why.
  void rethrow_read_failure() const;

 private:
  static std::int64_t callback(void* self, void* data, std::uint64_t length, int command);
  std::int64_t handle(void* data, std::uint64_t length, int command);
  void read_directory(std::uint64_t tail_size);
  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size);
  static bool serve_from(const std::string& bytes, std::uint64_t bytes_offset, std::uint64_t offset, char*& buffer,
                         std::size_t& size, std::size_t& done);

  std::string url_;
  TransferPolicy policy_;
  const http::CancelFlag* cancel_;
  std::unique_ptr<RangeReader> ranges_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  // The end of the archive, from the central directory on when the two meet.
  std::string metadata_;
  std::uint64_t metadata_offset_ = 0;
  // The central directory when something lies between it and the end read first.
  std::string directory_;
  // The last window fetched on demand.
  std::string window_;
  std::uint64_t window_offset_ = 0;
  std::vector<std::uint64_t> member_offsets_;
  std::uint64_t directory_offset_ = 0;
  // The directory's bytes, in metadata_ or directory_.
  std::string_view directory_bytes_;
  // Where members and the directory start, sorted: an on-demand read stops at
  // the next one, so reading one small member fetches little more than it.
  std::vector<std::uint64_t> boundaries_;
  std::unique_ptr<ReadAhead> stream_;
  std::function<void()> on_stream_read_;
  std::exception_ptr read_failure_;
  struct ErrorState;
  std::unique_ptr<ErrorState> error_;
};

}  // namespace tallemor
