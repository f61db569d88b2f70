#pragma once
// Whether a written member keeps its chunk table's promise: each chunk's
// stored bytes, inflated on their own from a fresh inflater, are the chunk,
// so a launcher may fetch and inflate any one of them alone.

#include <cstdint>
#include <optional>
#include <string>

#include "chunk_table.h"
#include "zip_reader.h"

// Why the member at `index` doesn't keep `table`'s promise; nothing when it
// does. Reads the member's stored bytes once, one chunk in memory at a time.
std::optional<std::string> chunk_problem(const tallemor::ZipReader& archive, std::uint64_t index,
                                         const tallemor::ChunkTable& table);
