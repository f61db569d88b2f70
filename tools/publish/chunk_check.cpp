/*
 * Walks a member's stored bytes in table order and tests each chunk by itself: its span comes from
 * neighbouring offsets, its bytes are read in full and turned back into content, and the length
 * and hash are compared with the table row. The first mismatch ends the walk with a text
 * describing it. One reader serves the whole walk, so a chunk's bytes must be consumed entirely
 * before the next chunk's turn.
 */
#include "chunk_check.h"

#include <zlib.h>

#include <memory>
#include <vector>

#include "blake2b_hasher.h"

namespace {

// Deflate never grows a chunk by more than a stored block's header per
// 16 KiB, and the flush adds a few bytes: more than this is no chunk of ours.
std::uint64_t stored_bound(std::uint64_t length) { return length + length / 1024 + 1024; }

struct InflateEnd {
  void operator()(z_stream* stream) const noexcept {
    inflateEnd(stream);
    delete stream;
  }
};

// Inflates `stored` alone; the content's size and hash, or nothing when the
// bytes don't inflate alone exactly (the stream must end with the last
// chunk's bytes and with no other's).
std::optional<std::pair<std::uint64_t, tallemor::Blake2b256>> inflate_alone(std::vector<char>& stored, bool last) {
  std::unique_ptr<z_stream, InflateEnd> stream(new z_stream{});
  if (inflateInit2(stream.get(), -MAX_WBITS) != Z_OK) {
    // The deleter would call inflateEnd on a stream that never started, so ownership is released
    // and only the memory is freed.
    delete stream.release();
    return std::nullopt;
  }
  stream->next_in = reinterpret_cast<Bytef*>(stored.data());
  stream->avail_in = static_cast<uInt>(stored.size());
  tallemor::Blake2b256Hasher hasher;
  std::uint64_t produced = 0;
  std::vector<unsigned char> out(64 * 1024);
  int result = Z_OK;
  for (;;) {
    stream->next_out = out.data();
    stream->avail_out = static_cast<uInt>(out.size());
    result = inflate(stream.get(), Z_NO_FLUSH);
    const std::size_t got = out.size() - stream->avail_out;
    hasher.update(out.data(), got);
    produced += got;
    if (result == Z_STREAM_END) break;
    if (result != Z_OK && result != Z_BUF_ERROR) return std::nullopt;
    // A chunk ended by a full flush has no final block, so Z_STREAM_END never comes; running out
    // of input with no new output marks its end. The Z_BUF_ERROR let through above is that same
    // lack of progress.
    if (stream->avail_in == 0 && got == 0) break;
  }
  // Refuses bytes left over after the stream's end, a stream that ends before the last chunk, and
  // a last chunk whose stream doesn't end.
  if (stream->avail_in != 0 || (result == Z_STREAM_END) != last) return std::nullopt;
  return std::pair{produced, hasher.finish()};
}

}  // namespace

std::optional<std::string> chunk_problem(const tallemor::ZipReader& archive, std::uint64_t index,
                                         const tallemor::ChunkTable& table) {
  const tallemor::ZipMemberStat stat = archive.member_stat(index);
  tallemor::ZipMemberReader reader = archive.open_stored_member(index);
  std::vector<char> stored;
  for (std::size_t i = 0; i < table.chunks.size(); ++i) {
    const tallemor::TableChunk& chunk = table.chunks[i];
    const bool last = i + 1 == table.chunks.size();
    const std::uint64_t end = last ? stat.compressed_size : table.chunks[i + 1].stored_offset;
    const std::string where = "chunk " + std::to_string(i + 1) + " of '" + table.name + "'";
    // Checked before the buffer is sized from it: a chunk of 65536 bytes may take at most 65536 +
    // 64 + 1024 = 66624 stored bytes.
    if (end <= chunk.stored_offset || end - chunk.stored_offset > stored_bound(chunk.length)) {
      return where + " has " + std::to_string(end - chunk.stored_offset) + " stored bytes, not a chunk's";
    }
    stored.resize(static_cast<std::size_t>(end - chunk.stored_offset));
    for (std::size_t filled = 0; filled < stored.size();) {
      const std::size_t got = reader.read(stored.data() + filled, stored.size() - filled);
      if (got == 0) return "'" + table.name + "' ends before its " + where;
      filled += got;
    }
    std::optional<std::pair<std::uint64_t, tallemor::Blake2b256>> content;
    if (stat.compression == 0) {
      content = std::pair{static_cast<std::uint64_t>(stored.size()), tallemor::blake2b_256({stored.data(), stored.size()})};
    } else {
      content = inflate_alone(stored, last);
    }
    if (!content) return where + " does not inflate on its own";
    if (content->first != chunk.length || content->second != chunk.hash) {
      return where + " does not hold what its table says";
    }
  }
  return std::nullopt;
}
