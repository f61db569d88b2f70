#include "member_inflater.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "crc32.h"
#include "errors.h"

namespace tallemor {

namespace {

constexpr std::uint16_t STORED = 0;
constexpr std::uint16_t DEFLATE = 8;

// Pieces handed to the sink: large enough for disk speed, small enough that a
// skip is noticed at once.
constexpr std::size_t PIECE_SIZE = 1 << 20;

ArchiveError damaged(const std::string& name, const std::string& reason) {
  return ArchiveError("Could not read '" + name + "' from the update archive: " + reason);
}

// No writer puts bytes after a member's Deflate stream inside its stored
// size: neither the CRC-32 nor a signed release's hash covers them, and an
// archive carrying them is not the one published. Refused on every path alike.
ArchiveError trailing_bytes(const std::string& name) {
  return damaged(name, "its compressed data is followed by bytes that belong to no member");
}

void stop_if_cancelled(const std::atomic<bool>* cancel) {
  if (cancel != nullptr && cancel->load()) throw Cancelled();
}

// zlib's stream state, ended whatever happens.
class RawInflateStream {
 public:
  RawInflateStream() {
    // Raw Deflate: a ZIP member has no zlib header.
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~RawInflateStream() { inflateEnd(&stream_); }
  RawInflateStream(const RawInflateStream&) = delete;
  RawInflateStream& operator=(const RawInflateStream&) = delete;
  z_stream& get() { return stream_; }

 private:
  z_stream stream_{};
};

}  // namespace

void MemberInflater::FreeDecompressor::operator()(libdeflate_decompressor* decompressor) const noexcept {
  libdeflate_free_decompressor(decompressor);
}

MemberInflater::MemberInflater(std::size_t whole_limit)
    : whole_limit_(whole_limit), decompressor_(libdeflate_alloc_decompressor()) {
  if (!decompressor_) throw std::bad_alloc();
}

MemberInflater::~MemberInflater() = default;

void MemberInflater::inflate(std::string_view stored, const ZipMemberStat& stat, const std::string& name,
                             const ContentSink& sink, const std::atomic<bool>* cancel) {
  stop_if_cancelled(cancel);
  if (stat.compression == STORED) {
    if (stored.size() != stat.size) throw damaged(name, "its size is not what the directory says");
    const auto crc = crc32_update(0, stored.data(), stored.size());
    if (crc != stat.crc) throw damaged(name, "its content fails its CRC-32 check");
    for (std::size_t at = 0; at < stored.size(); at += PIECE_SIZE) {
      stop_if_cancelled(cancel);
      sink(stored.data() + at, std::min(PIECE_SIZE, stored.size() - at));
    }
    return;
  }
  if (stat.compression != DEFLATE) throw damaged(name, "its compression method is not supported");
  if (stat.size <= whole_limit_) {
    inflate_whole(stored, stat, name, sink);
  } else {
    // Written to a temporary copy as it comes; the caller discards the copy
    // when the check at the end fails.
    std::size_t consumed = 0;
    inflate([&](char* buffer, std::size_t size) {
      const std::size_t count = std::min(size, stored.size() - consumed);
      std::memcpy(buffer, stored.data() + consumed, count);
      consumed += count;
      return count;
    }, stat, name, sink, cancel);
  }
}

void MemberInflater::inflate_whole(std::string_view stored, const ZipMemberStat& stat, const std::string& name,
                                   const ContentSink& sink) {
  const auto size = static_cast<std::size_t>(stat.size);
  // One byte more than announced, so content longer than the directory says shows.
  scratch_.resize(std::max(scratch_.size(), size + 1));
  std::size_t produced = 0;
  std::size_t consumed = 0;
  const auto result = libdeflate_deflate_decompress_ex(decompressor_.get(), stored.data(), stored.size(),
                                                       scratch_.data(), size + 1, &consumed, &produced);
  if (result != LIBDEFLATE_SUCCESS) throw damaged(name, "its compressed data is damaged");
  if (consumed != stored.size()) throw trailing_bytes(name);
  if (produced != size) throw damaged(name, "its size is not what the directory says");
  const auto crc = crc32_update(0, scratch_.data(), size);
  if (crc != stat.crc) throw damaged(name, "its content fails its CRC-32 check");
  for (std::size_t at = 0; at < size; at += PIECE_SIZE) sink(scratch_.data() + at, std::min(PIECE_SIZE, size - at));
}

void ContentCheck::add(const char* data, std::size_t size) {
  produced_ += size;
  if (produced_ > stat_.size) throw damaged(name_, "its size is not what the directory says");
  crc_ = crc32_update(crc_, data, size);
}

void ContentCheck::finish() const {
  if (produced_ != stat_.size) throw damaged(name_, "its size is not what the directory says");
  if (crc_ != stat_.crc) throw damaged(name_, "its content fails its CRC-32 check");
}

void MemberInflater::inflate(const StoredReader& read_stored, const ZipMemberStat& stat, const std::string& name,
                             const ContentSink& sink, const std::atomic<bool>* cancel) {
  ContentCheck check(stat, name);
  stream(read_stored, stat, name, [&](const char* data, std::size_t size) {
    check.add(data, size);
    sink(data, size);
  }, cancel);
  check.finish();
}

void MemberInflater::stream(const StoredReader& read_stored, const ZipMemberStat& stat, const std::string& name,
                            const ContentSink& sink, const std::atomic<bool>* cancel) {
  if (stat.compression != STORED && stat.compression != DEFLATE) {
    throw damaged(name, "its compression method is not supported");
  }
  scratch_.resize(std::max(scratch_.size(), PIECE_SIZE));
  input_.resize(PIECE_SIZE);
  auto hand_over = [&](const char* data, std::size_t size) {
    if (size > 0) sink(data, size);
  };
  if (stat.compression == STORED) {
    for (;;) {
      stop_if_cancelled(cancel);
      const std::size_t got = read_stored(input_.data(), input_.size());
      if (got == 0) break;
      hand_over(input_.data(), got);
    }
  } else {
    RawInflateStream inflater;
    z_stream& stream = inflater.get();
    int status = Z_OK;
    bool output_full = false;
    while (status != Z_STREAM_END) {
      stop_if_cancelled(cancel);
      // A call that filled the output may hold more without new input.
      if (stream.avail_in == 0 && !output_full) {
        const std::size_t got = read_stored(input_.data(), input_.size());
        if (got == 0) {
          // Stored bytes stop coming at a skip too: that is no damage.
          stop_if_cancelled(cancel);
          throw damaged(name, "its compressed data ends early");
        }
        stream.next_in = reinterpret_cast<Bytef*>(input_.data());
        stream.avail_in = static_cast<uInt>(got);
      }
      stream.next_out = reinterpret_cast<Bytef*>(scratch_.data());
      stream.avail_out = static_cast<uInt>(PIECE_SIZE);
      status = ::inflate(&stream, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        throw damaged(name, "its compressed data is damaged");
      }
      output_full = stream.avail_out == 0;
      hand_over(scratch_.data(), PIECE_SIZE - stream.avail_out);
    }
    if (stream.avail_in != 0 || read_stored(input_.data(), input_.size()) != 0) throw trailing_bytes(name);
  }
}

}  // namespace tallemor
