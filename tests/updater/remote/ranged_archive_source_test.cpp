// The archive's end records and directory, read in place: a damaged end
// record or directory must not make the launcher fetch (or read) beyond what
// the records can honestly describe.

#include "ranged_archive_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "temp_dir.h"
#include "zip_builder.h"

namespace tallemor {
namespace {

// The archive's bytes as a server honouring every range sends them; counts what it sends.
class MemoryRanges : public RangeReader {
 public:
  MemoryRanges(std::string bytes, std::uint64_t& sent) : bytes_(std::move(bytes)), sent_(sent) {
    identity_ = {"\"test\"", true, bytes_.size()};
  }
  std::string read_tail(std::uint64_t length) override {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes_.size()));
    sent_ += count;
    return bytes_.substr(bytes_.size() - count);
  }
  void read(std::uint64_t offset, std::uint64_t length, const std::function<void(std::string_view)>& take) override {
    if (offset > bytes_.size() || length > bytes_.size() - offset) throw std::out_of_range("a range outside the archive");
    sent_ += length;
    take(std::string_view(bytes_).substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
  }
  const ArchiveIdentity& identity() const override { return identity_; }

 private:
  std::string bytes_;
  std::uint64_t& sent_;
  ArchiveIdentity identity_;
};

// 4 MiB of data before a small directory.
std::string large_archive() {
  testing::TempDir scratch;
  testing::write_zip(scratch / "game.zip", {{"big.bin", testing::patterned_bytes(4 << 20, 7), true},
                                            {"a.txt", "a"},
                                            {"b.txt", "b"}});
  return testing::read_file(scratch / "game.zip");
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t get_u32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

TEST(RangedArchiveSource, ReadsTheEndAndTheDirectoryOfASoundArchive) {
  const std::string archive = large_archive();
  std::uint64_t sent = 0;
  RangedArchiveSource source(std::make_unique<MemoryRanges>(archive, sent));
  EXPECT_EQ(source.member_offsets().size(), 3u);
  EXPECT_EQ(source.member_offsets()[0], 0u);
  EXPECT_LE(sent, 128u * 1024);
  EXPECT_EQ(source.open_reader().member_count(), 3u);
}

// Each case damages the end record or the directory of the same archive.
struct DamageCase {
  const char* name;
  void (*damage)(std::string& archive, std::size_t end_record, std::size_t directory);
};

class RangedArchiveSourceDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(RangedArchiveSourceDamage, IsRefusedHavingFetchedNoMoreThanTheDirectoryItNames) {
  std::string archive = large_archive();
  const std::size_t end_record = archive.rfind(std::string("PK\5\6", 4));
  ASSERT_NE(end_record, std::string::npos);
  const std::size_t directory = get_u32(archive, end_record + 16);
  const std::uint32_t directory_size = get_u32(archive, end_record + 12);
  GetParam().damage(archive, end_record, directory);

  std::uint64_t sent = 0;
  EXPECT_THROW({ RangedArchiveSource source(std::make_unique<MemoryRanges>(archive, sent)); }, ArchiveError);
  EXPECT_LE(sent, 128u * 1024 + directory_size);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RangedArchiveSourceDamage,
    ::testing::Values(
        // The directory said to start at the archive's first byte: only its
        // own size may be fetched from there, never the whole archive.
        DamageCase{"DirectoryAtTheStart", [](std::string& a, std::size_t end, std::size_t) { put_u32(a, end + 16, 0); }},
        // A member whose local header would lie at or past the directory.
        DamageCase{"MemberAtTheDirectory",
                   [](std::string& a, std::size_t, std::size_t directory) {
                     put_u32(a, directory + 42, static_cast<std::uint32_t>(directory));
                   }},
        DamageCase{"MemberPastTheArchive",
                   [](std::string& a, std::size_t, std::size_t directory) {
                     put_u32(a, directory + 42, static_cast<std::uint32_t>(a.size() + 100));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallemor
