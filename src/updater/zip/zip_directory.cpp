/*
 * Locates a ZIP archive's members in three steps, each working only on the bytes it is handed. The
 * archive's tail gives the central directory's place and entry count; the directory's bytes with
 * that count give the local header offsets; a local header's fixed part gives the start of the
 * stored bytes. No state is kept between the steps, so the caller carries each result to the next.
 * Every field is read through one bounds-checked reader, so a length or offset leading past the
 * given bytes ends in ArchiveError.
 */
#include "zip_directory.h"

#include <algorithm>
#include <string>

#include "zip_reader.h"  // ArchiveError

namespace tallemor {

namespace {

constexpr std::uint32_t END_RECORD_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint32_t ZIP64_END_RECORD_SIGNATURE = 0x06064b50;
constexpr std::uint32_t DIRECTORY_ENTRY_SIGNATURE = 0x02014b50;
constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
constexpr std::size_t END_RECORD_SIZE = 22;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_RECORD_SIZE = 56;
constexpr std::size_t DIRECTORY_ENTRY_SIZE = 46;
constexpr std::size_t MAX_COMMENT_SIZE = 0xFFFF;
constexpr std::uint32_t ZIP64_MARK_32 = 0xFFFFFFFF;
constexpr std::uint16_t ZIP64_MARK_16 = 0xFFFF;

// Starts at the highest byte, so 50 4b 05 06 reads as 0x06054b50. The bounds test subtracts rather
// than adds, as at + width could wrap.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  if (at > bytes.size() || width > bytes.size() - at) throw ArchiveError("The update archive's directory is damaged.");
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
std::uint16_t u16(std::string_view bytes, std::size_t at) { return static_cast<std::uint16_t>(little_endian(bytes, at, 2)); }
std::uint32_t u32(std::string_view bytes, std::size_t at) { return static_cast<std::uint32_t>(little_endian(bytes, at, 4)); }
std::uint64_t u64(std::string_view bytes, std::size_t at) { return little_endian(bytes, at, 8); }

[[noreturn]] void damaged() { throw ArchiveError("The update archive's directory is damaged."); }

// The ZIP64 end record named by the locator just before the classic one.
CentralDirectoryPlace zip64_place(std::string_view tail, std::uint64_t tail_offset, std::size_t end_record_at) {
  // The caller has matched the locator's signature here, so this can't go below zero.
  const std::size_t locator_at = end_record_at - ZIP64_LOCATOR_SIZE;
  const std::uint64_t record_offset = u64(tail, locator_at + 8);
  // Offsets in the records count from the archive's start, those in `tail` from tail_offset. The
  // first test keeps the subtraction from wrapping; a record that begins before the tail is
  // refused too.
  if (record_offset < tail_offset || record_offset - tail_offset > locator_at) damaged();
  const auto record_at = static_cast<std::size_t>(record_offset - tail_offset);
  if (u32(tail, record_at) != ZIP64_END_RECORD_SIGNATURE || locator_at - record_at < ZIP64_END_RECORD_SIZE) damaged();
  return {u64(tail, record_at + 48), u64(tail, record_at + 40), u64(tail, record_at + 32)};
}

}  // namespace

CentralDirectoryPlace find_central_directory(std::string_view tail, std::uint64_t tail_offset) {
  if (tail.size() < END_RECORD_SIZE) throw ArchiveError("Not a ZIP archive: no end of central directory record.");
  const std::size_t last = tail.size() - END_RECORD_SIZE;
  const std::size_t first = last > MAX_COMMENT_SIZE ? last - MAX_COMMENT_SIZE : 0;
  // Searches backwards from the last place a record fits; the decrement in the condition lets
  // `first` itself, even 0, be tried.
  for (std::size_t at = last + 1; at-- > first;) {
    if (u32(tail, at) != END_RECORD_SIGNATURE) continue;
    // The comment must end where the archive ends, or this is a look-alike inside other data.
    if (at + END_RECORD_SIZE + u16(tail, at + 20) != tail.size()) continue;
    CentralDirectoryPlace place{u32(tail, at + 16), u32(tail, at + 12), u16(tail, at + 10)};
    const bool has_locator = at >= ZIP64_LOCATOR_SIZE && u32(tail, at - ZIP64_LOCATOR_SIZE) == ZIP64_LOCATOR_SIGNATURE;
    // A locator takes precedence even when no classic field is marked; a marked field without one
    // leaves the real value unknown.
    if (has_locator) {
      place = zip64_place(tail, tail_offset, at);
    } else if (place.offset == ZIP64_MARK_32 || place.size == ZIP64_MARK_32 || place.entries == ZIP64_MARK_16) {
      damaged();
    }
    // The directory must end at or before this end record. With the record at byte 1050 and an
    // offset of 900, a size of 150 passes and 151 throws. Testing the offset first keeps the
    // subtraction from wrapping.
    if (place.offset > tail_offset + at || place.size > tail_offset + at - place.offset) damaged();
    return place;
  }
  throw ArchiveError("Not a ZIP archive: no end of central directory record.");
}

std::vector<std::uint64_t> member_header_offsets(std::string_view directory, std::uint64_t entries) {
  std::vector<std::uint64_t> offsets;
  // The count comes from the archive, so the reservation is capped by what the bytes could hold:
  // 92 bytes reserve at most 2, whatever is claimed.
  offsets.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entries, directory.size() / DIRECTORY_ENTRY_SIZE)));
  std::size_t at = 0;
  for (std::uint64_t entry = 0; entry < entries; ++entry) {
    if (u32(directory, at) != DIRECTORY_ENTRY_SIGNATURE) damaged();
    const std::uint32_t compressed = u32(directory, at + 20);
    const std::uint32_t uncompressed = u32(directory, at + 24);
    const std::size_t name_size = u16(directory, at + 28);
    const std::size_t extra_size = u16(directory, at + 30);
    const std::size_t comment_size = u16(directory, at + 32);
    std::uint64_t offset = u32(directory, at + 42);
    if (offset == ZIP64_MARK_32) {
      // The ZIP64 extra field lists the 64-bit values of exactly the fields marked as too large, in this order.
      std::size_t extra = at + DIRECTORY_ENTRY_SIZE + name_size;
      const std::size_t extra_end = extra + extra_size;
      bool found = false;
      while (!found && extra + 4 <= extra_end) {
        const std::uint16_t id = u16(directory, extra);
        const std::size_t size = u16(directory, extra + 2);
        if (id == ZIP64_EXTRA_ID) {
          std::size_t field = extra + 4;
          // The uncompressed size comes first, then the compressed: with both marked the offset
          // lies 16 bytes into the field's data, with neither at its start.
          if (uncompressed == ZIP64_MARK_32) field += 8;
          if (compressed == ZIP64_MARK_32) field += 8;
          if (field + 8 > extra + 4 + size) damaged();
          offset = u64(directory, field);
          found = true;
        }
        extra += 4 + size;
      }
      if (!found) damaged();
    }
    offsets.push_back(offset);
    // A length that overshoots the directory shows at the next entry, whose signature read throws.
    at += DIRECTORY_ENTRY_SIZE + name_size + extra_size + comment_size;
  }
  return offsets;
}

std::uint64_t member_data_offset(std::string_view local_header, std::uint64_t header_offset) {
  if (local_header.size() < LOCAL_HEADER_SIZE || u32(local_header, 0) != LOCAL_HEADER_SIGNATURE) {
    throw ArchiveError("The update archive's member at byte " + std::to_string(header_offset) +
                       " has no local header.");
  }
  // The lengths come from the local header, as its extra field may differ from the directory's. A
  // header at 1000 with an 8-byte name and 20 extra bytes gives 1058.
  return header_offset + LOCAL_HEADER_SIZE + u16(local_header, 26) + u16(local_header, 28);
}

}  // namespace tallemor
