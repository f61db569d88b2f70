#include "range_headers.h"

#include <charconv>

#include "http_date.h"
#include "text.h"

namespace tallemor::http {

namespace {

bool read_number(std::string_view text, std::uint64_t& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so the end check is what rejects "12x"; overflow
  // shows up in error.
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

std::optional<std::string> find_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // Only the key is folded, so name must be passed in lower case.
    if (ascii_lower(key) == name) return trim_whitespace(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view text) {
  constexpr std::string_view unit = "bytes ";
  if (text.substr(0, unit.size()) != unit) return std::nullopt;
  text.remove_prefix(unit.size());
  auto dash = text.find('-');
  auto slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  ContentRange range;
  // "bytes 0-99/200" gives 0, 99 and 200. The last position is inclusive, so it must stay below
  // the total: "bytes 0-200/200" is rejected.
  if (!read_number(text.substr(0, dash), range.first) || !read_number(text.substr(dash + 1, slash - dash - 1), range.last) ||
      !read_number(text.substr(slash + 1), range.total) || range.first > range.last || range.last >= range.total) {
    return std::nullopt;
  }
  return range;
}

BodyVersion body_version(const std::vector<Header>& headers) {
  return {find_header(headers, "etag").value_or(""), find_header(headers, "last-modified").value_or("")};
}

bool same_version(const BodyVersion& first, const BodyVersion& later) {
  auto opaque = [](std::string_view etag) { return etag.starts_with("W/") ? etag.substr(2) : etag; };
  return opaque(first.etag) == opaque(later.etag) && first.last_modified == later.last_modified;
}

std::optional<Validator> body_validator(const std::vector<Header>& headers) {
  const BodyVersion version = body_version(headers);
  if (!version.etag.empty() && !version.etag.starts_with("W/")) return Validator{version.etag, true};
  if (version.last_modified.empty()) return std::nullopt;
  const auto modified = parse_http_date(version.last_modified);
  const auto date = parse_http_date(find_header(headers, "date").value_or(""));
  if (!modified || !date || *date - *modified < TRUSTED_DATE_AGE) return std::nullopt;
  return Validator{version.last_modified, false};
}

}  // namespace tallemor::http
