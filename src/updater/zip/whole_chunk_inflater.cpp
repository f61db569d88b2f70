#include "whole_chunk_inflater.h"

#include <libdeflate.h>

#include <memory>
#include <new>

#include "zip_reader.h"

namespace tallemor {

namespace {

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* decompressor) const noexcept { libdeflate_free_decompressor(decompressor); }
};

ArchiveError damaged(const std::string& name, const std::string& reason) {
  return ArchiveError("Could not read '" + name + "' from the update archive: " + reason);
}

// An empty final block with fixed codes: after a full flush, on a byte
// boundary, it ends the stream where the chunk ends.
constexpr char FINAL_EMPTY_BLOCK[] = {'\x03', '\x00'};

}  // namespace

std::optional<std::string> inflate_whole_chunk(std::string stored, bool last, std::uint64_t length,
                                               const std::string& name) {
  // Allocated for each chunk: a few kilobytes against a chunk's megabyte,
  // and no state shared between the threads inflating.
  const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(libdeflate_alloc_decompressor());
  if (!decompressor) throw std::bad_alloc();
  const std::size_t own_bytes = stored.size();
  if (!last) stored.append(FINAL_EMPTY_BLOCK, sizeof FINAL_EMPTY_BLOCK);
  // One byte more than the table lists tells a longer chunk from one that fits.
  std::string content(static_cast<std::size_t>(length) + 1, '\0');
  std::size_t consumed = 0;
  std::size_t produced = 0;
  const auto result = libdeflate_deflate_decompress_ex(decompressor.get(), stored.data(), stored.size(),
                                                       content.data(), content.size(), &consumed, &produced);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return std::nullopt;
  if (result != LIBDEFLATE_SUCCESS) throw damaged(name, "the compressed data of a chunk is damaged");
  // A chunk before the last whose own bytes end the stream, without the block added.
  if (!last && consumed <= own_bytes) throw damaged(name, "its compressed data ends inside the member");
  if (last && consumed < own_bytes) throw damaged(name, "its compressed data is followed by bytes that belong to no member");
  if (consumed != stored.size()) throw damaged(name, "the compressed data of a chunk is damaged");
  if (produced != length) return std::nullopt;
  content.resize(produced);
  return content;
}

}  // namespace tallemor
