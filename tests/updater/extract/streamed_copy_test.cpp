// A member streamed on threads of its own, met by a skip while its inflating
// thread waits for the next stored bytes: the copy ends as skipped, in the
// skip's own words, not as data that ended early, and leaves no copy.

#include "streamed_copy.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "errors.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

namespace fs = std::filesystem;

std::string raw_deflate(const std::string& content) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  std::string out(deflateBound(&stream, content.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(StreamedCopy, ASkipWhileWaitingForStoredBytesEndsAsSkipped) {
  testing::TempDir dir;
  const std::string content = testing::patterned_bytes(1 << 20, 3);
  const std::string stored = raw_deflate(content);
  PlannedMember member;
  member.name = member.relative = "large.pak";
  member.destination = dir / "large.pak";
  member.stat.compression = 8;
  member.stat.size = content.size();
  member.stat.compressed_size = stored.size();
  member.stat.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                                     static_cast<uInt>(content.size())));
  // Which thread sees the skip first is the scheduler's choice: several tries.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::atomic<bool> skip{false};
    StreamedCopy copy(member, &skip);
    auto finished = copy.take_copy();
    ASSERT_TRUE(copy.add_stored(stored.substr(0, stored.size() / 2)));
    // The inflating thread has taken the half and waits for more.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    skip = true;
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_THROW(finished.get(), Cancelled);
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace tallemor
