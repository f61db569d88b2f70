#pragma once
// The ZIP format's CRC-32, continued over `data`: crc32_update(0, ...) starts
// one. A repair checks every byte of the installation with it, so on
// processors with wide carry-less multiplication (VPCLMULQDQ, on 512- or
// 256-bit vectors) it folds 256 or 128 bytes a step, several times
// libdeflate's speed; elsewhere, and for short pieces, it is libdeflate's.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tallemor {

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size);

// The ways of computing it, best last; tests compare each this processor has.
enum class Crc32Method { Libdeflate, Folding256, Folding512 };
std::vector<Crc32Method> crc32_methods_available();
std::uint32_t crc32_update_with(Crc32Method method, std::uint32_t crc, const void* data, std::size_t size);

}  // namespace tallemor
