#pragma once
// How large content becomes with Deflate, found by compressing it and keeping
// only the count; content Deflate doesn't shrink is better stored as it is.

#include <cstddef>
#include <cstdint>
#include <memory>

struct z_stream_s;

inline constexpr int DEFLATE_LEVEL = 6;

class DeflateTrial {
 public:
  DeflateTrial();
  ~DeflateTrial();
  DeflateTrial(const DeflateTrial&) = delete;
  DeflateTrial& operator=(const DeflateTrial&) = delete;

  void update(const void* data, std::size_t size);
  // The compressed size of everything fed.
  std::uint64_t finish();

 private:
  void run(int flush);
  std::unique_ptr<z_stream_s> stream_;
  std::uint64_t compressed_ = 0;
};
