#include "crc32.h"

#include <libdeflate.h>

#include <array>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TALLEMOR_CRC32_FOLDING 1
#endif

namespace tallemor {

namespace {

std::uint32_t libdeflate_crc(std::uint32_t crc, const void* data, std::size_t size) {
  return static_cast<std::uint32_t>(libdeflate_crc32(crc, data, size));
}

#ifdef TALLEMOR_CRC32_FOLDING
// Bits are reflected as the format has them: bit 31 of a constant is x^0.
constexpr std::uint32_t REFLECTED_POLYNOMIAL = 0xEDB88320;

// x^n mod P, reflected.
constexpr std::uint32_t x_power_mod(unsigned n) {
  std::uint32_t value = 0x80000000;
  for (unsigned i = 0; i < n; ++i) value = (value >> 1) ^ ((value & 1) != 0 ? REFLECTED_POLYNOMIAL : 0);
  return value;
}

// Folding a 128-bit lane `bits` further on: its first 64 bits (the higher
// powers) are multiplied by x^(bits+31), its last 64 by x^(bits-33); the
// carry-less product of two reflected numbers comes out one power short,
// which the odd exponents make up for.
struct FoldConstants {
  long long first;
  long long last;
};
constexpr FoldConstants fold_by(unsigned bits) { return {x_power_mod(bits + 31), x_power_mod(bits - 33)}; }

constexpr FoldConstants FOLD_2048 = fold_by(2048);
constexpr FoldConstants FOLD_1024 = fold_by(1024);
constexpr FoldConstants FOLD_512 = fold_by(512);
constexpr FoldConstants FOLD_384 = fold_by(384);
constexpr FoldConstants FOLD_256 = fold_by(256);
constexpr FoldConstants FOLD_128 = fold_by(128);
static_assert(FOLD_128.first == 0xAE689191 && FOLD_128.last == 0xCCAA009E, "the well-known x^159 and x^95 mod P");

// Below this the set-up costs more than it saves; it is also more than the
// four vectors each kind starts with.
constexpr std::size_t FOLDING_FROM = 1024;

#define TALLEMOR_FOLD_128_TARGET __attribute__((target("pclmul,sse4.1")))
#define TALLEMOR_FOLD_256_TARGET __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))
#define TALLEMOR_FOLD_512_TARGET __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

TALLEMOR_FOLD_128_TARGET inline __m128i fold_128(__m128i lane, FoldConstants constants) {
  const __m128i multipliers = _mm_set_epi64x(constants.last, constants.first);
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, multipliers, 0x00), _mm_clmulepi64_si128(lane, multipliers, 0x11));
}

// The CRC-32 of `data` after `folded`, the 16 bytes whose CRC from a zero
// state is that of everything before `data`: libdeflate finishes from there.
TALLEMOR_FOLD_128_TARGET std::uint32_t finish(__m128i folded, const unsigned char* data, std::size_t size) {
  std::array<unsigned char, 16> remainder{};
  _mm_storeu_si128(reinterpret_cast<__m128i*>(remainder.data()), folded);
  return libdeflate_crc(libdeflate_crc(0xFFFFFFFF, remainder.data(), remainder.size()), data, size);
}

// The lanes of a wider vector, earliest first, folded into the last (through
// memory: GCC 12 warns wrongly about the lane extracting intrinsics).
template <std::size_t Lanes>
TALLEMOR_FOLD_128_TARGET __m128i fold_lanes(const std::array<unsigned char, 16 * Lanes>& lanes) {
  static constexpr std::array<FoldConstants, 3> distances{FOLD_128, FOLD_256, FOLD_384};
  const auto lane = [&](std::size_t index) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.data() + 16 * index));
  };
  __m128i folded = lane(Lanes - 1);
  for (std::size_t back = 1; back < Lanes; ++back) {
    folded = _mm_xor_si128(folded, fold_128(lane(Lanes - 1 - back), distances[back - 1]));
  }
  return folded;
}

TALLEMOR_FOLD_512_TARGET inline __m512i fold_512(__m512i lanes, __m512i constants, __m512i next) {
  const __m512i first = _mm512_clmulepi64_epi128(lanes, constants, 0x00);
  const __m512i last = _mm512_clmulepi64_epi128(lanes, constants, 0x11);
  return _mm512_ternarylogic_epi64(first, last, next, 0x96);  // first ^ last ^ next
}

TALLEMOR_FOLD_512_TARGET inline __m512i load_512(const unsigned char* at) { return _mm512_loadu_si512(at); }

TALLEMOR_FOLD_512_TARGET inline __m512i broadcast_512(FoldConstants c) {
  return _mm512_set_epi64(c.last, c.first, c.last, c.first, c.last, c.first, c.last, c.first);
}

// Four 512-bit vectors, 256 bytes a step.
TALLEMOR_FOLD_512_TARGET std::uint32_t crc32_folding_512(std::uint32_t crc, const unsigned char* data,
                                                         std::size_t size) {
  constexpr std::size_t VECTOR = 64;
  const __m512i by_step = broadcast_512(FOLD_2048);
  const __m512i by_vector = broadcast_512(FOLD_512);
  // The running CRC enters as its complement over the first four bytes.
  __m512i lanes0 = _mm512_xor_si512(load_512(data), _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, ~crc));
  __m512i lanes1 = load_512(data + VECTOR);
  __m512i lanes2 = load_512(data + 2 * VECTOR);
  __m512i lanes3 = load_512(data + 3 * VECTOR);
  std::size_t at = 4 * VECTOR;
  for (; size - at >= 4 * VECTOR; at += 4 * VECTOR) {
    lanes0 = fold_512(lanes0, by_step, load_512(data + at));
    lanes1 = fold_512(lanes1, by_step, load_512(data + at + VECTOR));
    lanes2 = fold_512(lanes2, by_step, load_512(data + at + 2 * VECTOR));
    lanes3 = fold_512(lanes3, by_step, load_512(data + at + 3 * VECTOR));
  }
  __m512i lanes = fold_512(fold_512(fold_512(lanes0, by_vector, lanes1), by_vector, lanes2), by_vector, lanes3);
  for (; size - at >= VECTOR; at += VECTOR) lanes = fold_512(lanes, by_vector, load_512(data + at));
  std::array<unsigned char, VECTOR> stored{};
  _mm512_storeu_si512(stored.data(), lanes);
  return finish(fold_lanes<4>(stored), data + at, size - at);
}

TALLEMOR_FOLD_256_TARGET inline __m256i fold_256(__m256i lanes, __m256i constants, __m256i next) {
  const __m256i first = _mm256_clmulepi64_epi128(lanes, constants, 0x00);
  const __m256i last = _mm256_clmulepi64_epi128(lanes, constants, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(first, last), next);
}

TALLEMOR_FOLD_256_TARGET inline __m256i load_256(const unsigned char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

TALLEMOR_FOLD_256_TARGET inline __m256i broadcast_256(FoldConstants c) {
  return _mm256_set_epi64x(c.last, c.first, c.last, c.first);
}

// Four 256-bit vectors, 128 bytes a step, for processors without AVX-512.
TALLEMOR_FOLD_256_TARGET std::uint32_t crc32_folding_256(std::uint32_t crc, const unsigned char* data,
                                                         std::size_t size) {
  constexpr std::size_t VECTOR = 32;
  const __m256i by_step = broadcast_256(FOLD_1024);
  const __m256i by_vector = broadcast_256(FOLD_256);
  __m256i lanes0 = _mm256_xor_si256(load_256(data), _mm256_set_epi64x(0, 0, 0, ~crc));
  __m256i lanes1 = load_256(data + VECTOR);
  __m256i lanes2 = load_256(data + 2 * VECTOR);
  __m256i lanes3 = load_256(data + 3 * VECTOR);
  std::size_t at = 4 * VECTOR;
  for (; size - at >= 4 * VECTOR; at += 4 * VECTOR) {
    lanes0 = fold_256(lanes0, by_step, load_256(data + at));
    lanes1 = fold_256(lanes1, by_step, load_256(data + at + VECTOR));
    lanes2 = fold_256(lanes2, by_step, load_256(data + at + 2 * VECTOR));
    lanes3 = fold_256(lanes3, by_step, load_256(data + at + 3 * VECTOR));
  }
  __m256i lanes = fold_256(fold_256(fold_256(lanes0, by_vector, lanes1), by_vector, lanes2), by_vector, lanes3);
  for (; size - at >= VECTOR; at += VECTOR) lanes = fold_256(lanes, by_vector, load_256(data + at));
  std::array<unsigned char, VECTOR> stored{};
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(stored.data()), lanes);
  return finish(fold_lanes<2>(stored), data + at, size - at);
}

std::vector<Crc32Method> find_methods() {
  __builtin_cpu_init();
  std::vector<Crc32Method> methods{Crc32Method::Libdeflate};
  // __builtin_cpu_supports also asks whether the system saves the wide registers.
  if (!__builtin_cpu_supports("vpclmulqdq") || !__builtin_cpu_supports("pclmul") ||
      !__builtin_cpu_supports("sse4.1")) {
    return methods;
  }
  if (__builtin_cpu_supports("avx2")) methods.push_back(Crc32Method::Folding256);
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) {
    methods.push_back(Crc32Method::Folding512);
  }
  return methods;
}
#endif

}  // namespace

std::vector<Crc32Method> crc32_methods_available() {
#ifdef TALLEMOR_CRC32_FOLDING
  static const std::vector<Crc32Method> methods = find_methods();
  return methods;
#else
  return {Crc32Method::Libdeflate};
#endif
}

std::uint32_t crc32_update_with(Crc32Method method, std::uint32_t crc, const void* data, std::size_t size) {
#ifdef TALLEMOR_CRC32_FOLDING
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (size >= FOLDING_FROM && method == Crc32Method::Folding512) return crc32_folding_512(crc, bytes, size);
  if (size >= FOLDING_FROM && method == Crc32Method::Folding256) return crc32_folding_256(crc, bytes, size);
#endif
  return libdeflate_crc(crc, data, size);
}

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size) {
  static const Crc32Method best = crc32_methods_available().back();
  return crc32_update_with(best, crc, data, size);
}

}  // namespace tallemor
