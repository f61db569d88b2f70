/*
 * Turns raw Deflate input into content through one zlib stream and one output buffer, both reused
 * from chunk to chunk. Callers go through start, any number of add calls, then finish; the two
 * flags set by start and add decide where the stream may end.
 */
#include "chunk_inflater.h"

#include <zlib.h>

#include <new>

namespace tallemor {

namespace {

constexpr std::size_t OUTPUT_PIECE = 1 << 20;

ArchiveError damaged(const std::string& name, const std::string& reason) {
  return ArchiveError("Could not read '" + name + "' from the update archive: " + reason);
}

}  // namespace

// Value-initialising the z_stream zeroes its allocator fields, which makes zlib use its default
// allocators.
ChunkInflater::ChunkInflater() : stream_(std::make_unique<z_stream>()), output_(new char[OUTPUT_PIECE]) {
  // Raw Deflate: a ZIP member has no zlib header.
  if (inflateInit2(stream_.get(), -MAX_WBITS) != Z_OK) throw std::bad_alloc();
}

ChunkInflater::~ChunkInflater() { inflateEnd(stream_.get()); }

void ChunkInflater::start(bool last) {
  // A fresh window: a chunk's bytes inflate on their own or not at all.
  if (inflateReset(stream_.get()) != Z_OK) throw std::bad_alloc();
  last_ = last;
  ended_ = false;
}

void ChunkInflater::add(const char* data, std::size_t size, const ContentSink& sink, const std::string& name) {
  // Returns before the ended check, so an empty piece after the stream's end is accepted.
  if (size == 0) return;
  if (ended_) throw damaged(name, "its compressed data is followed by bytes that belong to no member");
  z_stream& stream = *stream_;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  stream.avail_in = static_cast<uInt>(size);
  // A full buffer can leave content pending inside zlib after the input is used up, hence another
  // pass. If the content fills exactly 1 MiB, that pass yields 0 bytes and Z_BUF_ERROR, and the
  // loop ends.
  do {
    stream.next_out = reinterpret_cast<Bytef*>(output_.get());
    stream.avail_out = static_cast<uInt>(OUTPUT_PIECE);
    const int status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      throw damaged(name, "the compressed data of a chunk is damaged");
    }
    const std::size_t produced = OUTPUT_PIECE - stream.avail_out;
    // The sink may already hold part of the content when a later check throws.
    if (produced > 0) sink(output_.get(), produced);
    if (status == Z_STREAM_END) {
      if (!last_) throw damaged(name, "its compressed data ends inside the member");
      ended_ = true;
      if (stream.avail_in != 0) throw damaged(name, "its compressed data is followed by bytes that belong to no member");
      return;
    }
    // No progress despite both input and room left: looping again would never end.
    if (status == Z_BUF_ERROR && stream.avail_in != 0 && stream.avail_out != 0) {
      throw damaged(name, "the compressed data of a chunk is damaged");
    }
  } while (stream.avail_in != 0 || stream.avail_out == 0);
}

void ChunkInflater::finish(const std::string& name) const {
  if (last_ && !ended_) throw damaged(name, "its compressed data ends early");
}

}  // namespace tallemor
