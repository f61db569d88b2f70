/*
 * Takes the end of a downloaded archive, has the central directory located from those bytes, and
 * returns the file's size with the directory's bytes. A second read of the file is needed when the
 * directory starts before the end already held.
 */
#include "archive_fingerprint.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "zip_directory.h"
#include "zip_reader.h"

namespace tallemor {

namespace {

// The end records with room for the longest comment, as read in place.
constexpr std::uint64_t TAIL_SIZE = 128 * 1024;
// The largest directory read in place, and here.
constexpr std::uint64_t MAX_DIRECTORY_SIZE = 64 << 20;

std::string read_at(std::ifstream& file, std::uint64_t offset, std::uint64_t length,
                    const std::filesystem::path& path) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(bytes.data(), static_cast<std::streamsize>(length));
  // A read that hits the end of the file early also sets the fail state, so a short read throws
  // instead of returning a string padded with zero bytes.
  if (!file) {
    throw std::filesystem::filesystem_error("could not read the downloaded archive", path,
                                            std::make_error_code(std::errc::io_error));
  }
  return bytes;
}

}  // namespace

ArchiveFingerprint fingerprint_of_file(const std::filesystem::path& archive) {
  const std::uint64_t size = std::filesystem::file_size(archive);
  std::ifstream file(archive, std::ios::binary);
  if (!file) {
    throw std::filesystem::filesystem_error("could not open the downloaded archive", archive,
                                            std::make_error_code(std::errc::io_error));
  }
  // A file smaller than TAIL_SIZE is read whole, from 0, as the subtraction can't wrap; one of
  // 200000 bytes is read from 200000 - 131072 = 68928.
  const std::uint64_t tail_offset = size - std::min(size, TAIL_SIZE);
  const std::string tail = read_at(file, tail_offset, size - tail_offset, archive);
  const CentralDirectoryPlace place = find_central_directory(tail, tail_offset);
  // Checked before the directory is copied or read, since its size comes from the file itself and
  // sets how much memory is taken.
  if (place.size > MAX_DIRECTORY_SIZE) throw ArchiveError("The update archive's directory is too large.");
  if (place.offset >= tail_offset) {
    return {size, tail.substr(static_cast<std::size_t>(place.offset - tail_offset), static_cast<std::size_t>(place.size))};
  }
  return {size, read_at(file, place.offset, place.size, archive)};
}

}  // namespace tallemor
