#pragma once
// Inflates the stored bytes of one chunk of a member on their own: the
// publisher flushed its compressor fully where each chunk starts, so each
// chunk's bytes begin on a byte boundary with nothing to refer back to. A
// chunk before the last ends without a final block; the last ends the
// member's Deflate stream.

#include <cstddef>
#include <memory>
#include <string>

#include "member_inflater.h"  // ContentSink

struct z_stream_s;

namespace tallemor {

class ChunkInflater {
 public:
  ChunkInflater();
  ~ChunkInflater();
  ChunkInflater(const ChunkInflater&) = delete;
  ChunkInflater& operator=(const ChunkInflater&) = delete;

  // Begins a chunk, forgetting everything of the one before; `last`: the
  // member's last chunk, which must end its Deflate stream.
  void start(bool last);
  // Hands the content of the next stored bytes of the chunk to `sink`.
  // Throws ArchiveError (naming `name`) when they are damaged, refer to bytes
  // before the chunk, end the stream before the last chunk, or follow its end.
  void add(const char* data, std::size_t size, const ContentSink& sink, const std::string& name);
  // After the chunk's last stored byte. Throws ArchiveError when the last
  // chunk did not end the stream.
  void finish(const std::string& name) const;

 private:
  std::unique_ptr<z_stream_s> stream_;
  std::unique_ptr<char[]> output_;
  bool last_ = false;
  bool ended_ = false;
};

}  // namespace tallemor
