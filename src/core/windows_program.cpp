/*
 * Recognises Windows executables by reading a bounded prefix of the file and checking two
 * signatures in memory.
 */
#include "windows_program.h"

#include <cstdint>
#include <fstream>

namespace tallemor {

namespace {

constexpr std::size_t SIGNATURE_OFFSET_FIELD = 0x3C;
// Real programs keep their PE header within the first few kilobytes.
constexpr std::size_t MOST_HEADER_BYTES = 64 * 1024;

}  // namespace

bool is_windows_program_header(std::string_view header) {
  if (header.size() < SIGNATURE_OFFSET_FIELD + 4 || header.substr(0, 2) != "MZ") return false;
  std::uint32_t offset = 0;
  for (int i = 3; i >= 0; --i) {
    // The field is little-endian, so its last byte goes in first: 80 00 00 00 gives 0x80.
    offset = (offset << 8) | static_cast<unsigned char>(header[SIGNATURE_OFFSET_FIELD + static_cast<std::size_t>(i)]);
  }
  // Subtracting after the size check avoids the wrap-around that offset + 4 could have in 32 bits.
  if (offset > header.size() || header.size() - offset < 4) return false;
  // The explicit length keeps the two NULs, at which a plain literal would end.
  return header.substr(offset, 4) == std::string_view("PE\0\0", 4);
}

bool is_windows_program(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string header(MOST_HEADER_BYTES, '\0');
  in.read(header.data(), static_cast<std::streamsize>(header.size()));
  // A file shorter than the buffer fails the read, but gcount still tells how many bytes arrived.
  header.resize(static_cast<std::size_t>(in.gcount()));
  return is_windows_program_header(header);
}

}  // namespace tallemor
