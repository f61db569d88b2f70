#pragma once
// The player's download limit for updates, as the settings file and the
// Client Options dialog write it: megabytes per second (1 MB = 1,000,000
// bytes) with up to three decimals, kept exactly as kilobytes per second.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallemor {

// The limit written as "2.5" or "10" (surrounding white space ignored), in
// kilobytes per second; "" and "0" are 0, no limit. Nothing for anything
// else: a sign, more than three decimals or six whole digits, other letters.
std::optional<std::uint32_t> parse_download_limit(std::string_view text);

// "2.5", "10", "0.125"; "0" for no limit.
std::string download_limit_text(std::uint32_t kilobytes_per_second);

// The limit in bytes per second, as the transfers take it (0: none).
inline std::uint64_t download_limit_bytes(std::uint32_t kilobytes_per_second) {
  return std::uint64_t{kilobytes_per_second} * 1000;
}

}  // namespace tallemor
