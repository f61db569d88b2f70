#pragma once
// Text helpers. Every text in the launcher is UTF-8 in a std::string.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <string_view>

namespace tallemor {

// White space at both ends removed: ASCII white space and the Unicode space
// characters (no-break space, ideographic space and the like).
std::string trim_whitespace(std::string_view text);
std::string ltrim_whitespace(std::string_view text);
std::string rtrim_whitespace(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// The code point of the UTF-8 sequence at `pos` and its length in bytes;
// nothing when the bytes there are not a well-formed sequence.
std::optional<std::pair<char32_t, std::size_t>> decode_utf8_at(std::string_view bytes, std::size_t pos);

// Decodes bytes as UTF-8, replacing each undecodable sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Throws InvalidUtf8Error naming `what` when the bytes are not UTF-8.
void require_utf8(std::string_view bytes, std::string_view what);

std::string ascii_lower(std::string_view text);

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace tallemor
