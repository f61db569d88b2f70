/*
 * Turns member names into forms that can be compared. One function works on the path's parts; the
 * other decodes UTF-8, looks each code point up in a sorted table and encodes the result again.
 * Neither touches the disk.
 */
#include "member_name_key.h"

#include "text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tallemor {

namespace {

struct Folding {
  char32_t from;
  char32_t to;
};

constexpr Folding FOLDINGS[] = {
#include "case_folding_table.inc"
};

// The binary search in fold() would silently miss entries that were out of order.
static_assert(std::is_sorted(std::begin(FOLDINGS), std::end(FOLDINGS),
                             [](const Folding& a, const Folding& b) { return a.from < b.from; }),
              "the folding table is searched by halves");

char32_t fold(char32_t code_point) {
  if (code_point < 0x80) return code_point >= 'A' && code_point <= 'Z' ? code_point + ('a' - 'A') : code_point;
  const auto* found = std::lower_bound(std::begin(FOLDINGS), std::end(FOLDINGS), code_point,
                                       [](const Folding& folding, char32_t value) { return folding.from < value; });
  // lower_bound may stop at a later entry, so without an exact match the code point stays as it
  // is.
  return found != std::end(FOLDINGS) && found->from == code_point ? found->to : code_point;
}

void encode(char32_t value, std::string& out) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    // The lead byte takes the bits above the low six: U+00E9 gives 0xC0 | 0x03 and 0x80 | 0x29,
    // the bytes C3 A9.
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

}  // namespace

std::optional<std::string> normalize_member_path(std::string_view relative) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto slash = relative.find('/');
    const auto part = relative.substr(0, slash);
    if (part == "..") {
      // "a/../../b" ends here at its second "..", as the first has already taken back "a".
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    // Tested after the part is handled, so the last part, with no slash behind it, counts too.
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  std::string normalized;
  for (const auto part : parts) {
    if (!normalized.empty()) normalized += '/';
    normalized += part;
  }
  return normalized;
}

std::string fold_case(std::string_view utf8) {
  std::string folded;
  folded.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    if (auto decoded = decode_utf8_at(utf8, at)) {
      encode(fold(decoded->first), folded);
      at += decoded->second;
    } else {
      // Steps over one byte only, so decoding can pick up again at the very next one.
      folded += utf8[at++];
    }
  }
  return folded;
}

}  // namespace tallemor
