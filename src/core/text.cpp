/*
 * Decodes, checks, repairs and trims UTF-8, and converts between it and paths. Validation, repair
 * and both trims rest on decode_utf8_at, which accepts only well-formed sequences and returns the
 * length to step by. Malformed bytes stop a trim, become U+FFFD in to_valid_utf8 and make
 * require_utf8 throw.
 */
#include "text.h"

#include "errors.h"

#include <array>
#include <cstdint>
#include <optional>

namespace tallemor {

// `pos` must be below s.size(), because the lead byte is read unchecked.
std::optional<std::pair<char32_t, std::size_t>> decode_utf8_at(std::string_view s, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    return std::pair{static_cast<char32_t>(lead), std::size_t{1}};
  }
  std::size_t length;
  char32_t cp;
  // Range of the second byte, narrowed for four leads: E0 and F0 would otherwise admit overlong
  // forms, ED the surrogates U+D800 to U+DFFF, and F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms of ASCII, so they are refused.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end is refused before its missing bytes are read.
  if (pos + length > s.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char c = byte(pos + i);
    unsigned char min = i == 1 ? lo : 0x80;
    unsigned char max = i == 1 ? hi : 0xBF;
    if (c < min || c > max) {
      return std::nullopt;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  return std::pair{cp, length};
}

namespace {

// Length of the invalid stretch to replace by one U+FFFD: the lead byte plus
// any continuation bytes that fit a maximal prefix.
std::size_t invalid_run(std::string_view s, std::size_t pos) {
  std::size_t n = 1;
  while (pos + n < s.size() && n < 4) {
    unsigned char c = static_cast<unsigned char>(s[pos + n]);
    if ((c & 0xC0) != 0x80) break;
    auto lead = static_cast<unsigned char>(s[pos]);
    // A byte that can't start a sequence, such as a stray 0x80, is replaced by itself.
    if (lead < 0xC2 || lead > 0xF4) break;
    ++n;
  }
  return n;
}

bool is_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E:
    case 0x1F: case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Byte length of the white space character starting at pos, or 0.
std::size_t space_at(std::string_view s, std::size_t pos) {
  auto decoded = decode_utf8_at(s, pos);
  return decoded && is_space(decoded->first) ? decoded->second : 0;
}

// Byte length of a white space character ending at `end`, or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  // The highest character is_space accepts is U+3000, three bytes long, so looking back further is
  // pointless.
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    std::size_t start = end - len;
    auto decoded = decode_utf8_at(s, start);
    // The sequence must end exactly at `end`. For E3 80 80, lengths 1 and 2 land on continuation
    // bytes and fail; length 3 decodes U+3000.
    if (decoded && decoded->second == len) {
      return is_space(decoded->first) ? len : 0;
    }
  }
  return 0;
}

}  // namespace

std::string ltrim_whitespace(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t n = space_at(text, pos);
    if (n == 0) break;
    pos += n;
  }
  return std::string(text.substr(pos));
}

std::string rtrim_whitespace(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t n = space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return std::string(text.substr(0, end));
}

std::string trim_whitespace(std::string_view text) { return rtrim_whitespace(ltrim_whitespace(text)); }

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    auto decoded = decode_utf8_at(bytes, pos);
    if (!decoded) return false;
    pos += decoded->second;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) {
    return std::string(bytes);
  }
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (auto decoded = decode_utf8_at(bytes, pos)) {
      out.append(bytes.substr(pos, decoded->second));
      pos += decoded->second;
    } else {
      out += "\xEF\xBF\xBD";
      // The run is at least one byte, so the loop moves on.
      pos += invalid_run(bytes, pos);
    }
  }
  return out;
}

void require_utf8(std::string_view bytes, std::string_view what) {
  if (!is_valid_utf8(bytes)) {
    throw InvalidUtf8Error(std::string(what) + " is not valid UTF-8 text");
  }
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte sequences lie outside A to Z and pass through unchanged, whatever the
    // locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::filesystem::path path_from_utf8(std::string_view text) {
  // char8_t text makes the path read the bytes as UTF-8; plain char would mean the narrow
  // encoding, a code page on Windows.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace tallemor
