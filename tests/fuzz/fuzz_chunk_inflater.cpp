// A chunk's stored bytes inflated on their own, held whole, as the launcher's
// workers inflate the chunks of a large member: arbitrary bytes cut into up
// to three chunks, the last marked (or not) as the member's last, each asked
// for a length as its table row gives one. A chunk gives content only when
// zlib finds exactly that much in its bytes alone (a whole stream for the
// last, none ending before it, nothing after); otherwise nothing or a
// tallemor error, never a crash or other bytes.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "errors.h"
#include "whole_chunk_inflater.h"
#include "zip_reader.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "zlib_reference.h"

using namespace tallemor;

namespace {

struct Reference {
  std::string content;  // all zlib gives, up to an error or the stream's end
  // The bytes are a chunk: wholly used, ending the stream when `last`, and
  // otherwise ending where a full flush leaves them, so that an empty final
  // block after them ends the stream.
  bool valid = false;
};

// The chunk's bytes given to zlib in one piece; a chunk before the last
// with the empty final block a chunk before the last is completed with.
Reference reference_inflate(std::string_view chunk, bool last) {
  std::string stored(chunk);
  if (!last) stored += std::string("\x03\x00", 2);
  auto inflated = fuzzing::zlib_inflate_raw(stored);
  return {std::move(inflated.content), inflated.whole};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // [flags] [length asked, 3 bytes] [a cut, 2 bytes, per chunk after the first] [stored bytes]
  fuzzing::FuzzInput input(data, size);
  const std::uint8_t flags = input.byte();
  const bool last_is_last = (flags & 1) != 0;
  const std::size_t chunk_count = 1 + (flags >> 1) % 3;
  // Often the length zlib finds, so content is given, not only refused.
  const bool asks_what_it_holds = (flags & 0x80) != 0;
  const std::uint64_t asked = input.u24();
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < chunk_count; ++i) cuts.push_back(input.u16());
  const std::string_view stored = input.rest();
  for (auto& cut : cuts) cut = std::min(cut, stored.size());
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(stored.size());

  std::size_t from = 0;
  for (std::size_t c = 0; c < chunk_count; ++c) {
    const std::string_view chunk = stored.substr(from, cuts[c] - from);
    from = cuts[c];
    const bool last = c + 1 == chunk_count && last_is_last;
    const Reference reference = reference_inflate(chunk, last);
    const std::uint64_t length = asks_what_it_holds ? reference.content.size() : asked;
    std::optional<std::string> content;
    bool failed = false;
    try {
      content = inflate_whole_chunk(std::string(chunk), last, length, "large.pak");
    } catch (const ArchiveError&) {
      failed = true;
    }
    if (content) {
      FUZZ_CHECK(reference.valid);
      FUZZ_CHECK(*content == reference.content);
      FUZZ_CHECK(content->size() == length);
    }
    // A chunk whose bytes hold exactly the length asked is always given.
    if (reference.valid && reference.content.size() == length) FUZZ_CHECK(content.has_value() && !failed);
  }
  return 0;
}
