#pragma once
// Writes a new ZIP archive with libzip, the same bytes for the same input:
// members in the order added, every time stamp 1980-01-01 00:00 (the first
// a ZIP can hold), each member stored or Deflated as the caller says.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "blake2b_hasher.h"
#include "chunk_table.h"
#include "deflate_trial.h"
#include "errors.h"

struct zip;

class ZipWriteError : public tallemor::Error {
 public:
  using tallemor::Error::Error;
};

class ZipWriter {
 public:
  // Creates the archive file, which must not exist yet; throws ZipWriteError.
  explicit ZipWriter(const std::filesystem::path& file);
  // Drops what was added when close() was never reached (libzip writes
  // nothing before then).
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // `content` must stay alive until close().
  void add_bytes(const std::string& name, std::string_view content, bool deflate);
  // The file is read at close(); it must still have `size` bytes hashing to
  // `hash`, or close() fails, so the archive holds what the manifest says.
  void add_file(const std::string& name, const std::filesystem::path& path, std::uint64_t size,
                const tallemor::Blake2b256& hash, bool deflate);
  // A large file Deflated here, fully flushed where each chunk of `table`
  // after the first starts, so every chunk's stored bytes inflate on their
  // own. libzip gets the compressed bytes from a source whose stat names
  // the method, both sizes and the CRC-32, as when it copies a member from
  // another archive, and writes them as they are. At close() the file must
  // still have `size` bytes hashing to `hash` and compress to exactly
  // `compressed_size` bytes with each chunk at its stored offset, or close()
  // fails.
  void add_chunked_deflate(const std::string& name, const std::filesystem::path& path, std::uint64_t size,
                           const tallemor::Blake2b256& hash, std::uint32_t crc, std::uint64_t compressed_size,
                           const tallemor::ChunkTable& table);
  // Writes the archive; throws ZipWriteError.
  void close();

  struct FileSource;
  struct ChunkedDeflateSource;

 private:
  void finish_member(long long index, const std::string& name, bool deflate);
  struct Discard {
    void operator()(zip* archive) const noexcept;
  };
  // Declared first so the sources outlive the archive, which calls them until discarded.
  std::vector<std::unique_ptr<FileSource>> sources_;
  std::vector<std::unique_ptr<ChunkedDeflateSource>> chunked_sources_;
  std::unique_ptr<zip, Discard> archive_;
};
