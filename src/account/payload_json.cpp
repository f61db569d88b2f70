#include "account_client.h"

#include <cstdio>

#include "text.h"

namespace tallemor {

namespace {

void append_u_escape(std::string& out, unsigned unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", unit & 0xFFFFu);
  out += buffer;
}

// Writes `text` as a JSON string in pure ASCII: the usual short escapes,
// \u00XX for other control characters and DEL, and \uXXXX for every
// character beyond ASCII, as a surrogate pair above the basic plane.
void append_json_string(std::string& out, std::string_view raw) {
  const std::string text = to_valid_utf8(raw);
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
      ++pos;
      switch (lead) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (lead < 0x20 || lead == 0x7F) {
            append_u_escape(out, lead);
          } else {
            out += static_cast<char>(lead);
          }
      }
      continue;
    }
    // Well-formed UTF-8 (ensured above): the lead byte gives the length.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t cp = lead & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
    for (std::size_t i = 1; i < length; ++i) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    }
    pos += length;
    if (cp > 0xFFFF) {
      const char32_t offset = cp - 0x10000;
      append_u_escape(out, 0xD800 + (offset >> 10));
      append_u_escape(out, 0xDC00 + (offset & 0x3FF));
    } else {
      append_u_escape(out, cp);
    }
  }
  out += '"';
}

}  // namespace

std::string serialize_payload(const Payload& payload) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : payload) {
    if (!first) out += ", ";
    first = false;
    append_json_string(out, key);
    out += ": ";
    if (const auto* text = std::get_if<std::string>(&value)) {
      append_json_string(out, *text);
    } else {
      out += std::to_string(std::get<std::int64_t>(value));
    }
  }
  return out + "}";
}

}  // namespace tallemor
