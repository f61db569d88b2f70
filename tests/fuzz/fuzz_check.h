#pragma once
// Shared pieces of the fuzz targets.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A broken invariant: name it and abort, so libFuzzer keeps the input as a finding.
#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "Invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

namespace tallemor::fuzzing {

inline std::string as_text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace tallemor::fuzzing
