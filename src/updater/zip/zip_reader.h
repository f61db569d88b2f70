#pragma once
// Read-only access to a ZIP archive through libzip, with owners for its handles.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "errors.h"

struct zip;
struct zip_file;
struct zip_source;

namespace tallemor {

// The archive or one of its members can't be read (not a ZIP file, damaged
// data, a checksum mismatch, an unsupported compression method).
class ArchiveError : public Error {
 public:
  using Error::Error;
};

class ZipMemberReader;

// What the central directory says about a member.
struct ZipMemberStat {
  std::uint64_t size = 0;  // uncompressed
  std::uint64_t compressed_size = 0;
  std::uint32_t crc = 0;   // CRC-32 of the uncompressed content
  std::uint16_t compression = 0;  // ZIP compression method number
  bool encrypted = false;
};

// The archive can be read but not applied whole (a member the launcher can't
// write); found before anything is written.
class ArchiveRefused : public ArchiveError {
 public:
  using ArchiveError::ArchiveError;
};

// Whether every build of the launcher can decompress members stored with that
// method (stored and Deflate).
bool compression_supported(std::uint16_t method);
// A readable name for a compression method ("LZMA", "method 99").
std::string compression_name(std::uint16_t method);

class ZipReader {
 public:
  // Throws ArchiveError when the file is not a readable ZIP archive.
  explicit ZipReader(const std::filesystem::path& archive);
  // Reads the archive through `source`, which it takes over (and frees even
  // when opening fails). Throws ArchiveError.
  explicit ZipReader(zip_source* source);

  std::uint64_t member_count() const;
  // The member's name as stored, decoded to UTF-8.
  std::string member_name(std::uint64_t index) const;
  // Throws ArchiveError when the directory entry can't be read.
  ZipMemberStat member_stat(std::uint64_t index) const;
  // Streams the member's uncompressed content from its start.
  ZipMemberReader open_member(std::uint64_t index) const;
  // Streams the member's bytes as stored (compressed, unchecked).
  ZipMemberReader open_stored_member(std::uint64_t index) const;
  // The member's bytes as stored (compressed, unchecked), `stat.compressed_size`
  // of them, into `bytes`. Throws ArchiveError.
  void read_stored_bytes(std::uint64_t index, const ZipMemberStat& stat, std::string& bytes) const;

 private:
  ZipMemberReader open(std::uint64_t index, unsigned flags) const;

  struct Discard {
    void operator()(zip* archive) const noexcept;
  };
  std::unique_ptr<zip, Discard> archive_;
};

class ZipMemberReader {
 public:
  // Fills up to `size` bytes; returns how many, 0 at the end. Throws
  // ArchiveError when the data is damaged (checked against its CRC at the end).
  std::size_t read(char* buffer, std::size_t size);

 private:
  friend class ZipReader;
  struct Close {
    void operator()(zip_file* file) const noexcept;
  };
  ZipMemberReader(zip_file* file, std::string name) : file_(file), name_(std::move(name)) {}
  std::unique_ptr<zip_file, Close> file_;
  std::string name_;
};

}  // namespace tallemor
