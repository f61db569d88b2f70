/*
 * Feeds content through one zlib stream, draining the output into a scratch buffer that is counted
 * and, given a sink, passed on. The running total spans all calls, so full_flush gives an offset
 * within the whole stream; finish ends the stream and comes last.
 */
#include "deflate_trial.h"

#include <zlib.h>

#include <stdexcept>
#include <utility>

namespace {

constexpr std::size_t SCRATCH = 64 * 1024;

}  // namespace

DeflateTrial::DeflateTrial(Sink sink) : stream_(std::make_unique<z_stream>()), sink_(std::move(sink)) {
  // Raw Deflate (negative window bits), as inside a ZIP member.
  if (deflateInit2(stream_.get(), DEFLATE_LEVEL, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zlib could not be started.");
  }
}

DeflateTrial::~DeflateTrial() { deflateEnd(stream_.get()); }

void DeflateTrial::run(int flush) {
  unsigned char scratch[SCRATCH];
  int result = Z_OK;
  do {
    stream_->next_out = scratch;
    stream_->avail_out = sizeof scratch;
    result = deflate(stream_.get(), flush);
    // Z_BUF_ERROR is no failure here: it only means there was nothing left to do after the
    // previous call filled the scratch buffer exactly.
    if (result == Z_STREAM_ERROR) throw std::runtime_error("zlib failed while compressing.");
    const std::size_t produced = sizeof scratch - stream_->avail_out;
    if (sink_ && produced > 0) sink_(scratch, produced);
    compressed_ += produced;
  } while (stream_->avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

void DeflateTrial::update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // avail_in is a uInt, which a large size_t could overflow, so 3 GiB goes in as three pieces of
    // 1 GiB.
    const auto chunk = static_cast<uInt>(size > (1u << 30) ? (1u << 30) : size);
    stream_->next_in = const_cast<unsigned char*>(bytes);
    stream_->avail_in = chunk;
    run(Z_NO_FLUSH);
    bytes += chunk;
    size -= chunk;
  }
}

std::uint64_t DeflateTrial::full_flush() {
  stream_->next_in = nullptr;
  stream_->avail_in = 0;
  run(Z_FULL_FLUSH);
  return compressed_;
}

std::uint64_t DeflateTrial::finish() {
  stream_->next_in = nullptr;
  stream_->avail_in = 0;
  run(Z_FINISH);
  return compressed_;
}
