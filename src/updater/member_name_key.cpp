#include "member_name_key.h"

#include <algorithm>
#include <array>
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

static_assert(std::is_sorted(std::begin(FOLDINGS), std::end(FOLDINGS),
                             [](const Folding& a, const Folding& b) { return a.from < b.from; }),
              "the folding table is searched by halves");

char32_t fold(char32_t code_point) {
  if (code_point < 0x80) return code_point >= 'A' && code_point <= 'Z' ? code_point + ('a' - 'A') : code_point;
  const auto* found = std::lower_bound(std::begin(FOLDINGS), std::end(FOLDINGS), code_point,
                                       [](const Folding& folding, char32_t value) { return folding.from < value; });
  // The search stops at the first entry not below the code point, which may belong to a later one;
  // without an exact match the code point folds to itself.
  return found != std::end(FOLDINGS) && found->from == code_point ? found->to : code_point;
}

// The code point starting at `at` and its length in bytes; nothing when the
// bytes there are not well-formed UTF-8.
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length;
  char32_t value;
  if (lead < 0x80) return std::pair{char32_t{lead}, std::size_t{1}};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  constexpr std::array<char32_t, 5> smallest{0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return std::pair{value, length};
}

void encode(char32_t value, std::string& out) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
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
      // "a/../../b" ends here: the first ".." takes back "a", the second finds nothing left.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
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
    if (auto decoded = decode(utf8, at)) {
      encode(fold(decoded->first), folded);
      at += decoded->second;
    } else {
      folded += utf8[at++];
    }
  }
  return folded;
}

}  // namespace tallemor
