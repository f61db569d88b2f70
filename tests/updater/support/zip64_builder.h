/*
 * Builds the archive as one string in a single pass: each local header and its data go straight
 * into the archive, while the matching directory record gathers in a second string. That string is
 * appended after the last member, followed by the ZIP64 end record, its locator and the classic
 * end record. Offsets are taken from the archive's size just before the part they point to is
 * appended, so the order of the writes matters.
 */
#pragma once
// Writes small ZIP archives that use ZIP64 records throughout (sizes and
// offsets in ZIP64 extra fields, ZIP64 end records), as tools do for archives
// over 4 GiB, so that path is tested without gigabytes of data.

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallemor::testing {

struct Zip64Entry {
  std::string name;
  std::string content;
  // When false, the content is written as it is, with method 0.
  bool deflate = true;
};

namespace zip64_detail {

inline void put(std::string& out, std::uint64_t value, int width) {
  // Lowest byte first, as ZIP wants its numbers: 0x0800 in two bytes becomes 00 08.
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline std::string raw_deflate(const std::string& content) {
  z_stream stream{};
  // The negative window size gives bare deflate data, without the zlib header and checksum that a
  // ZIP member must not carry.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // Room for the worst case, so that one call with Z_FINISH can complete the stream; the string is
  // cut to the real length afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

}  // namespace zip64_detail

// The archive's bytes.
inline std::string zip64_archive(const std::vector<Zip64Entry>& entries) {
  using zip64_detail::put;
  // All ones in a 32-bit size or offset field sends the reader to the ZIP64 record for the real
  // value.
  constexpr std::uint32_t MARK = 0xFFFFFFFF;
  std::string archive;
  std::string directory;
  for (const auto& entry : entries) {
    const std::string data = entry.deflate ? zip64_detail::raw_deflate(entry.content) : entry.content;
    // Taken over the uncompressed content, even for a deflated member.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()), static_cast<uInt>(entry.content.size())));
    const std::uint16_t method = entry.deflate ? 8 : 0;
    const std::uint64_t offset = archive.size();

    put(archive, 0x04034b50, 4);
    put(archive, 45, 2);  // version needed: ZIP64
    put(archive, 0x0800, 2);  // UTF-8 names
    put(archive, method, 2);
    put(archive, 0, 4);  // time and date
    put(archive, crc, 4);
    put(archive, MARK, 4);
    put(archive, MARK, 4);
    put(archive, entry.name.size(), 2);
    // Extra field length: 2 bytes of id, 2 of length, then two 8-byte sizes.
    put(archive, 20, 2);
    archive += entry.name;
    put(archive, 0x0001, 2);
    put(archive, 16, 2);
    // The uncompressed size comes first here, the reverse of the header's own size fields.
    put(archive, entry.content.size(), 8);
    put(archive, data.size(), 8);
    archive += data;

    put(directory, 0x02014b50, 4);
    put(directory, 45, 2);
    put(directory, 45, 2);
    put(directory, 0x0800, 2);
    put(directory, method, 2);
    put(directory, 0, 4);
    put(directory, crc, 4);
    put(directory, MARK, 4);
    put(directory, MARK, 4);
    put(directory, entry.name.size(), 2);
    // Eight more than in the local header, because the member's offset is carried as well.
    put(directory, 28, 2);  // extra
    put(directory, 0, 2);   // comment
    put(directory, 0, 2);   // disk
    put(directory, 0, 2);   // internal attributes
    put(directory, 0, 4);   // external attributes
    put(directory, MARK, 4);
    directory += entry.name;
    put(directory, 0x0001, 2);
    put(directory, 24, 2);
    put(directory, entry.content.size(), 8);
    put(directory, data.size(), 8);
    put(directory, offset, 8);
  }
  const std::uint64_t directory_offset = archive.size();
  archive += directory;
  const std::uint64_t record_offset = archive.size();
  put(archive, 0x06064b50, 4);
  // The record's size leaves out its signature and this field: 56 - 12 = 44.
  put(archive, 44, 8);
  put(archive, 45, 2);
  put(archive, 45, 2);
  put(archive, 0, 4);
  put(archive, 0, 4);
  put(archive, entries.size(), 8);
  put(archive, entries.size(), 8);
  put(archive, directory.size(), 8);
  put(archive, directory_offset, 8);
  put(archive, 0x07064b50, 4);
  put(archive, 0, 4);
  // Readers start from the classic end record, find this locator just before it, and follow the
  // offset to the ZIP64 end record.
  put(archive, record_offset, 8);
  put(archive, 1, 4);
  put(archive, 0x06054b50, 4);
  put(archive, 0, 2);
  put(archive, 0, 2);
  put(archive, 0xFFFF, 2);
  put(archive, 0xFFFF, 2);
  put(archive, MARK, 4);
  put(archive, MARK, 4);
  put(archive, 0, 2);
  return archive;
}

}  // namespace tallemor::testing
