// A chunk's stored bytes inflated on their own, as a launcher does when it
// builds a large file from fetched chunks: arbitrary bytes cut into up to
// three chunks, each handed over in pieces of any size, the last chunk
// marked (or not) as the member's last, into a sink bounded by the chunk's
// length as the launcher's chunk check bounds it. Each chunk ends in the
// content zlib finds in its bytes alone (a whole stream for the last, none
// ending before it), or in a tallemor error; what reached the sink is then
// the start of that content, and a sink refusing past the bound is offered
// at most one piece (1 MiB) more: the content is handed over as it comes.

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "chunk_inflater.h"
#include "errors.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

using namespace tallemor;

namespace {

// The most the inflater hands over at once.
constexpr std::uint64_t OUTPUT_PIECE = 1 << 20;

// The sink's refusal of content past the chunk's length.
class TooLong : public Error {
 public:
  TooLong() : Error("more content than the chunk's length") {}
};

struct Reference {
  std::string content;  // all zlib gives, up to an error or the stream's end
  bool valid = false;   // the bytes are a chunk: wholly used, the stream ended exactly when `last`
};

// The chunk's bytes given to zlib in one piece.
Reference reference_inflate(std::string_view stored, bool last) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) std::abort();
  Reference reference;
  char out[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  stream.avail_in = static_cast<uInt>(stored.size());
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = sizeof(out);
    status = inflate(&stream, Z_NO_FLUSH);
    reference.content.append(out, sizeof(out) - stream.avail_out);
  }
  const bool used_all = stream.avail_in == 0;
  reference.valid = used_all && (last ? status == Z_STREAM_END : status == Z_BUF_ERROR);
  inflateEnd(&stream);
  return reference;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // [flags] [bound, 3 bytes] [4 piece sizes] [a cut, 2 bytes, per chunk after the first] [stored bytes]
  fuzzing::FuzzInput input(data, size);
  const std::uint8_t flags = input.byte();
  const bool last_is_last = (flags & 1) != 0;
  const std::size_t chunk_count = 1 + (flags >> 1) % 3;
  const std::uint64_t bound = input.u24();
  std::uint8_t pieces[4];
  for (auto& piece : pieces) piece = input.byte();
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < chunk_count; ++i) cuts.push_back(input.u16());
  const std::string_view stored = input.rest();
  for (auto& cut : cuts) cut = std::min(cut, stored.size());
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(stored.size());

  ChunkInflater inflater;
  std::size_t from = 0;
  std::size_t piece_index = 0;
  for (std::size_t c = 0; c < chunk_count; ++c) {
    const std::string_view chunk = stored.substr(from, cuts[c] - from);
    from = cuts[c];
    const bool last = c + 1 == chunk_count && last_is_last;
    const Reference reference = reference_inflate(chunk, last);

    std::string accepted;
    std::uint64_t offered = 0;
    auto sink = [&](const char* bytes, std::size_t count) {
      offered += count;
      if (accepted.size() + count > bound) throw TooLong();
      accepted.append(bytes, count);
    };
    bool ended = false;
    bool too_long = false;
    // After a failed chunk the next starts afresh, as after any other.
    inflater.start(last);
    try {
      for (std::size_t at = 0; at < chunk.size();) {
        const std::size_t length = std::min<std::size_t>(chunk.size() - at, 1 + pieces[piece_index++ % 4] * 17u);
        inflater.add(chunk.data() + at, length, sink, "large.pak");
        at += length;
      }
      inflater.finish("large.pak");
      ended = true;
    } catch (const TooLong&) {
      too_long = true;
    } catch (const ArchiveError&) {
    }
    // Nothing that zlib doesn't find in the bytes: what was offered is the
    // start of the reference content; and the content is handed over as it
    // comes, so a sink that refuses past the bound is offered at most one
    // piece more.
    FUZZ_CHECK(offered <= reference.content.size());
    FUZZ_CHECK(offered <= bound + OUTPUT_PIECE);
    FUZZ_CHECK(reference.content.compare(0, accepted.size(), accepted) == 0);
    if (ended) {
      FUZZ_CHECK(reference.valid);
      FUZZ_CHECK(accepted == reference.content);
    } else if (too_long) {
      FUZZ_CHECK(reference.content.size() > bound);
    } else {
      FUZZ_CHECK(!reference.valid || reference.content.size() > bound);
    }
    if (reference.valid && reference.content.size() <= bound) FUZZ_CHECK(ended);
  }
  return 0;
}
