/*
 * Compresses text with zlib into separately stored pieces and hands them one at a time to
 * inflate_whole_chunk. Good chunks must give back their text, and a wrong expected length must
 * give nullopt. Damaged input must instead throw an ArchiveError that names the member and the
 * reason, which the parameterized cases check.
 */
#include "whole_chunk_inflater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <functional>
#include <vector>

#include "zip_reader.h"

namespace tallemor {
namespace {

using ::testing::HasSubstr;

// Raw Deflate of `pieces`, flushed with `flush` between them and finished
// after the last; returns each piece's stored bytes.
std::vector<std::string> deflated(const std::vector<std::string>& pieces, int flush) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<std::string> stored;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pieces[i].data()));
    stream.avail_in = static_cast<uInt>(pieces[i].size());
    // Z_FULL_FLUSH drops the compressor's history, so the next piece stands alone; Z_SYNC_FLUSH
    // keeps it, so the next piece may refer back. A single piece is also the last and gets
    // Z_FINISH, whatever `flush` is.
    const int mode = i + 1 == pieces.size() ? Z_FINISH : flush;
    int status;
    // A full buffer may mean that deflate has more to give, so it runs again until space is left
    // over, and under Z_FINISH until the stream's end.
    do {
      char buffer[65536];
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      status = deflate(&stream, mode);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0 || (mode == Z_FINISH && status != Z_STREAM_END));
    stored.push_back(out);
  }
  deflateEnd(&stream);
  return stored;
}

// The text repeats after 97 sentences, or 2512 bytes, well within deflate's 32 KB window, so
// SECOND can find matches in the end of this piece.
const std::string FIRST = [] {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "the chunk before says " + std::to_string(i % 97) + ". ";
  return text;
}();
// Repeats the first piece, so a compressor that remembers it refers back.
const std::string SECOND = FIRST.substr(100, 50000);

struct Fault {
  const char* name;
  std::function<void()> inflate;
  const char* reason;
};

// Chunks held whole and inflated each alone in one pass, as the chunks of a
// large member are on the workers.
TEST(WholeChunkInflater, EachChunkOfAFullyFlushedStreamInflatesAloneToItsLength) {
  const auto stored = deflated({FIRST, SECOND}, Z_FULL_FLUSH);
  EXPECT_EQ(inflate_whole_chunk(stored[0], false, FIRST.size(), "data/world.pak"), FIRST);
  EXPECT_EQ(inflate_whole_chunk(stored[1], true, SECOND.size(), "data/world.pak"), SECOND);
  // Another length than the table's: not the chunk it lists.
  EXPECT_EQ(inflate_whole_chunk(stored[0], false, FIRST.size() - 1, "data/world.pak"), std::nullopt);
  EXPECT_EQ(inflate_whole_chunk(stored[0], false, FIRST.size() + 1, "data/world.pak"), std::nullopt);
}

class WholeChunkInflaterFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(WholeChunkInflaterFaults, AreDamage) {
  try {
    GetParam().inflate();
    ADD_FAILURE() << "inflated";
  } catch (const ArchiveError& error) {
    EXPECT_THAT(error.what(), HasSubstr("'data/world.pak'"));
    EXPECT_THAT(error.what(), HasSubstr(GetParam().reason));
  }
}

// The expected length is more than either piece alone inflates to. The result is dropped: a call
// that returns, even with nullopt, makes the test report "inflated".
void inflate_whole(const std::string& stored, bool last) {
  inflate_whole_chunk(stored, last, FIRST.size() + SECOND.size(), "data/world.pak");
}

// Each lambda builds its input when its test runs. In the last case, the low three bits of 0xFF
// announce a final block of type 3, which deflate reserves, so inflating fails at the first block.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeChunkInflaterFaults,
    ::testing::Values(
        Fault{"RefersToTheChunkBefore", [] { inflate_whole(deflated({FIRST, SECOND}, Z_SYNC_FLUSH)[1], true); },
              "is damaged"},
        Fault{"TheLastWithoutTheStreamsEnd", [] { inflate_whole(deflated({FIRST, SECOND}, Z_FULL_FLUSH)[0], true); },
              "is damaged"},
        Fault{"AStreamEndBeforeTheLast", [] { inflate_whole(deflated({FIRST}, Z_FULL_FLUSH)[0], false); },
              "ends inside the member"},
        Fault{"BytesAfterTheEnd", [] { inflate_whole(deflated({FIRST}, Z_FULL_FLUSH)[0] + "xyz", true); },
              "followed by bytes that belong to no member"},
        Fault{"NoDeflateAtAll", [] { inflate_whole(std::string(5000, '\xff'), false); }, "is damaged"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallemor
