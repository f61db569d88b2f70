#pragma once
// zlib as the reference the fuzz targets hold the launcher's inflating to.

#include <zlib.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace tallemor::fuzzing {

struct ZlibInflated {
  std::string content;  // all zlib gives, up to an error or the stream's end
  bool whole = false;   // one raw Deflate stream, ended, using every byte
};

inline ZlibInflated zlib_inflate_raw(std::string_view stored) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) std::abort();
  ZlibInflated inflated;
  char out[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  stream.avail_in = static_cast<uInt>(stored.size());
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = sizeof(out);
    status = inflate(&stream, Z_NO_FLUSH);
    inflated.content.append(out, sizeof(out) - stream.avail_out);
  }
  inflated.whole = status == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return inflated;
}

}  // namespace tallemor::fuzzing
