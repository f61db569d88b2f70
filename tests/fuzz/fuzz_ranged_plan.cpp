// The archive read in place over ranges, from arbitrary bytes: its end
// records, directory and member offsets decide what is fetched. No read goes
// past a table or outside the archive, the directory costs no more than its
// own size, and the spans to fetch stay sorted, apart and inside the archive.

#include <algorithm>
#include <filesystem>
#include <memory>

#include "archive_ranges.h"
#include "fuzz_check.h"
#include "ranged_archive_source.h"
#include "ranged_update.h"
#include "scratch_folder.h"

using namespace tallemor;
namespace fs = std::filesystem;

namespace {

fuzzing::ScratchFolder* scratch = nullptr;

// The archive's bytes as a server that honours every range would send them.
class MemoryRanges : public RangeReader {
 public:
  explicit MemoryRanges(std::string_view bytes) : bytes_(bytes) { identity_ = {"\"fuzz\"", true, bytes.size()}; }

  std::string read_tail(std::uint64_t length) override {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes_.size()));
    return std::string(bytes_.substr(bytes_.size() - count));
  }
  void read(std::uint64_t offset, std::uint64_t length, const std::function<void(std::string_view)>& take) override {
    FUZZ_CHECK(offset <= bytes_.size() && length <= bytes_.size() - offset);
    FUZZ_CHECK(length > 0);
    std::string_view piece = bytes_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    while (!piece.empty()) {
      const auto chunk = std::min<std::size_t>(piece.size(), 4096);
      take(piece.substr(0, chunk));
      piece.remove_prefix(chunk);
    }
  }
  const ArchiveIdentity& identity() const override { return identity_; }

 private:
  std::string_view bytes_;
  ArchiveIdentity identity_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = new fuzzing::ScratchFolder("tallemor_fuzz_ranged_");
  std::atexit([] { delete scratch; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte sets how much of the end is read first (at least an end
  // record), so small inputs also take the path where the directory lies
  // before it; the rest is the archive.
  if (size == 0) return 0;
  const std::uint64_t tail_size = 22 + static_cast<std::uint64_t>(data[0]) * 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  size -= 1;
  try {
    RangedArchiveSource source(std::make_unique<MemoryRanges>(bytes), tail_size);
    FUZZ_CHECK(source.size() == size);
    FUZZ_CHECK(source.held_from() <= size && source.directory_offset() <= size);
    for (const std::uint64_t offset : source.member_offsets()) FUZZ_CHECK(offset < source.directory_offset());
    ZipReader zip = source.open_reader();
    if (zip.member_count() != source.member_offsets().size()) return 0;
    const ExtractionPlan plan = plan_extraction(zip, scratch->path(), nullptr);
    const auto spans = spans_to_fetch(plan, source);
    std::uint64_t previous_end = 0;
    for (const auto& span : spans) {
      FUZZ_CHECK(span.length > 0 && span.offset >= previous_end && span.end() <= source.held_from());
      previous_end = span.end();
    }
  } catch (const ArchiveError&) {
  } catch (const fs::filesystem_error&) {
  }
  return 0;
}
