#pragma once
// Bytes as text and back: lowercase hexadecimal, and standard base64 with
// padding (the form of minisign's key and signature lines).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallemor {

std::string to_hex(std::span<const std::uint8_t> bytes);
// The bytes of lowercase hex text; nothing for anything else (odd length,
// capitals, other characters).
std::optional<std::vector<std::uint8_t>> from_lowercase_hex(std::string_view text);

std::string to_base64(std::span<const std::uint8_t> bytes);
// The bytes of standard, padded base64 text; nothing for anything else.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text);

}  // namespace tallemor
