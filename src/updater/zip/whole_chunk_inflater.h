#pragma once
// Inflates the stored bytes of one chunk of a member, held whole, in one pass
// (libdeflate, about twice zlib's speed on whole buffers), so the chunks of a
// member can be inflated on several threads at once. The publisher flushed
// its compressor fully where each chunk starts: a chunk before the last ends
// on a byte boundary without a final block; the last ends the Deflate stream.

#include <cstdint>
#include <optional>
#include <string>

namespace tallemor {

// The content of a chunk of `length` bytes stored as `stored` (`last`: the
// member's last chunk); nothing when it inflates to another length. Throws
// ArchiveError (naming `name`) when the bytes are damaged, refer to bytes
// before the chunk, end the stream before the last chunk or don't end it in
// the last, or are followed by more.
std::optional<std::string> inflate_whole_chunk(std::string stored, bool last, std::uint64_t length,
                                               const std::string& name);

}  // namespace tallemor
