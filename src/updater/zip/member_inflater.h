#pragma once
// Turns a member's stored bytes, read whole into memory, into its content and
// checks it against the directory's CRC-32 and size. Content that fits the
// scratch budget is inflated in one pass by libdeflate (about twice zlib's
// speed on whole buffers); larger content streams through zlib in chunks.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zip_reader.h"

struct libdeflate_decompressor;

namespace tallemor {

// Receives the content in order, in pieces.
using ContentSink = std::function<void(const char* data, std::size_t size)>;
// Fills up to `size` bytes of a member's stored bytes; returns how many, 0 at their end.
using StoredReader = std::function<std::size_t(char* buffer, std::size_t size)>;

// Checks content handed over in pieces against what the directory says of
// it: not longer than its size as it comes, then its size and CRC-32.
class ContentCheck {
 public:
  ContentCheck(const ZipMemberStat& stat, const std::string& name) : stat_(stat), name_(name) {}
  // Throws ArchiveError once the content runs past the size announced.
  void add(const char* data, std::size_t size);
  // Throws ArchiveError when the content is not what the directory says.
  void finish() const;

 private:
  const ZipMemberStat& stat_;
  const std::string& name_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
};

class MemberInflater {
 public:
  // Content up to `whole_limit` bytes is inflated in one pass.
  explicit MemberInflater(std::size_t whole_limit);
  ~MemberInflater();
  MemberInflater(const MemberInflater&) = delete;
  MemberInflater& operator=(const MemberInflater&) = delete;

  // Hands the content of the member called `name`, stored as `stored`, to
  // `sink`. Throws ArchiveError when the bytes are damaged or the content is
  // not what the directory says (nothing is handed over after that); throws
  // Cancelled once `cancel` (may be null) is set.
  void inflate(std::string_view stored, const ZipMemberStat& stat, const std::string& name, const ContentSink& sink,
               const std::atomic<bool>* cancel);
  // The same for stored bytes that come in pieces from `read_stored`: a
  // member too large to hold in memory. Content is handed over before the
  // check at the end, which a failing member's receiver must undo.
  void inflate(const StoredReader& read_stored, const ZipMemberStat& stat, const std::string& name,
               const ContentSink& sink, const std::atomic<bool>* cancel);
  // Only turns stored bytes coming in pieces into content, for a receiver
  // that checks it with a ContentCheck of its own (on another thread). Throws
  // ArchiveError when the compressed data is damaged or ends early.
  void stream(const StoredReader& read_stored, const ZipMemberStat& stat, const std::string& name,
              const ContentSink& sink, const std::atomic<bool>* cancel);

 private:
  void inflate_whole(std::string_view stored, const ZipMemberStat& stat, const std::string& name,
                     const ContentSink& sink);

  struct FreeDecompressor {
    void operator()(libdeflate_decompressor* decompressor) const noexcept;
  };
  std::size_t whole_limit_;
  std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor_;
  std::vector<char> scratch_;
  std::vector<char> input_;
};

}  // namespace tallemor
