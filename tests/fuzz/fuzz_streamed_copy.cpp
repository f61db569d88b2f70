// A member streamed on threads of its own, its stored bytes handed over in
// pieces of any size: it ends on every input (no thread left waiting for
// another), and it is written exactly when zlib finds one whole Deflate
// stream filling the stored bytes (trailing bytes included in "not whole"),
// with the content zlib gives; otherwise no copy is left.

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "fuzz_check.h"
#include "safe_extract.h"
#include "scratch_folder.h"
#include "streamed_copy.h"
#include "zlib_reference.h"

using namespace tallemor;
namespace fs = std::filesystem;

namespace {

fuzzing::ScratchFolder* scratch = nullptr;

constexpr std::uint16_t STORED = 0;
constexpr std::uint16_t DEFLATE = 8;

// The content of `stored` as one raw Deflate stream using every byte, or nothing.
std::optional<std::string> reference_inflate(const std::string& stored) {
  auto inflated = fuzzing::zlib_inflate_raw(stored);
  if (!inflated.whole) return std::nullopt;
  return std::move(inflated.content);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = new fuzzing::ScratchFolder("tallemor_fuzz_streamed_");
  std::atexit([] { delete scratch; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool deflated = (data[0] & 1) != 0;
  const std::size_t piece = 1 + ((std::size_t{data[1]} << 8 | data[2]) % 4096);
  const std::string stored(reinterpret_cast<const char*>(data) + 3, size - 3);

  const std::optional<std::string> expected = deflated ? reference_inflate(stored) : std::optional(stored);
  PlannedMember member;
  member.name = "large.pak";
  member.relative = "large.pak";
  member.destination = scratch->path() / "large.pak";
  member.stat.compression = deflated ? DEFLATE : STORED;
  member.stat.compressed_size = stored.size();
  // The directory agrees with the content when there is one; else it says
  // anything, and the copy must fail all the same.
  member.stat.size = expected ? expected->size() : 0;
  member.stat.crc = expected ? static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(expected->data()),
                                                                static_cast<uInt>(expected->size())))
                             : 0;
  fs::remove(member.destination);

  std::optional<std::string> written;
  {
    StreamedCopy copy(member, nullptr);
    auto future = copy.take_copy();
    for (std::size_t at = 0; at < stored.size(); at += piece) {
      if (!copy.add_stored(stored.substr(at, piece))) break;
    }
    copy.end_of_stored();
    try {
      const auto temporary = future.get();
      std::ifstream in(temporary->path(), std::ios::binary);
      written = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const ArchiveError&) {
    }
  }
  FUZZ_CHECK(written.has_value() == expected.has_value());
  if (written) FUZZ_CHECK(*written == *expected);
  // A copy not moved in is gone with its owner.
  FUZZ_CHECK(fs::is_empty(scratch->path()));
  return 0;
}
