#pragma once
// Reading the headers that continue a body from where an earlier answer left
// off: Content-Range, and the validator that If-Range sends back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client.h"

namespace tallemor::http {

struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
};

// "bytes FIRST-LAST/TOTAL"; nothing for anything else, an unknown total ("*") included.
std::optional<ContentRange> parse_content_range(std::string_view text);

// What names one version of a body in If-Range: a strong ETag, else the
// Last-Modified date (a weak ETag may not be used there).
struct Validator {
  std::string text;
  bool is_etag = false;
};

// The validator the headers carry, or nothing when they carry neither.
std::optional<Validator> body_validator(const std::vector<Header>& headers);

}  // namespace tallemor::http
