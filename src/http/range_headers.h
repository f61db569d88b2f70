#pragma once
// Reading the headers that continue a body from where an earlier answer left
// off: Content-Range, the validators an answer gives, and the one If-Range
// may send back.

#include <chrono>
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

// The validators an answer gives, as given (weak or not); "" for one it
// leaves out. Two answers whose versions differ are of two bodies.
struct BodyVersion {
  std::string etag;
  std::string last_modified;
  bool empty() const { return etag.empty() && last_modified.empty(); }
  bool operator==(const BodyVersion&) const = default;
};

BodyVersion body_version(const std::vector<Header>& headers);

// Whether a later answer gives the version `first` gave: the same
// Last-Modified, and ETags equal but for a W/ (the weak comparison): a server
// calls the tag of a file changed within the last second weak and gives the
// same tag strong a second later.
bool same_version(const BodyVersion& first, const BodyVersion& later);

// A Last-Modified date counts as a strong validator only this long before
// the answer's Date: a file changed within the same second (or a clock
// between) may change again under the same date.
inline constexpr std::chrono::seconds TRUSTED_DATE_AGE{60};

// What names one version of a body in If-Range: a strong ETag, else a
// Last-Modified date at least TRUSTED_DATE_AGE before the answer's Date.
// A weak ETag, or a date without a Date or too close to it, may not be used
// there.
struct Validator {
  std::string text;
  bool is_etag = false;
};

// The strong validator the headers carry, or nothing.
std::optional<Validator> body_validator(const std::vector<Header>& headers);

}  // namespace tallemor::http
