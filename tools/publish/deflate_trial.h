#pragma once
// How large content becomes with Deflate, found by compressing it and keeping
// only the count; content Deflate doesn't shrink is better stored as it is.
// The same compressor writes the members the publisher deflates itself, so
// what was measured is what is written, byte for byte.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct z_stream_s;

inline constexpr int DEFLATE_LEVEL = 6;

class DeflateTrial {
 public:
  // Receives the compressed bytes in order.
  using Sink = std::function<void(const unsigned char* data, std::size_t size)>;
  // Without a sink the compressed bytes are only counted.
  explicit DeflateTrial(Sink sink = {});
  ~DeflateTrial();
  DeflateTrial(const DeflateTrial&) = delete;
  DeflateTrial& operator=(const DeflateTrial&) = delete;

  void update(const void* data, std::size_t size);
  // Ends a block on a byte boundary and forgets what came before (zlib's
  // full flush): what follows inflates on its own from here. Returns the
  // compressed size so far, where it starts.
  std::uint64_t full_flush();
  // The compressed size of everything fed.
  std::uint64_t finish();

 private:
  void run(int flush);
  std::unique_ptr<z_stream_s> stream_;
  Sink sink_;
  std::uint64_t compressed_ = 0;
};
